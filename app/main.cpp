#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vellichorum");
    QMainWindow window;
    window.setObjectName("FMain");
    window.setWindowTitle("Vellichorum");
    window.resize(800, 640);
    window.show();
    return QApplication::exec();
}
