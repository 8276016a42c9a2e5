#pragma once
// Describes the open phone book file: name, size, format.
#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;

namespace vl {

struct TPhoneBook;

class TFProperties : public QDialog {
    Q_OBJECT
public:
    explicit TFProperties(QWidget* owner = nullptr);

    // Fills the values from the book: "NA" three times without a book; the size
    // is -1 when the file is gone.
    void Fill(const TPhoneBook& book);

    QLabel *Label1, *Label2, *Label3;  // captions
    QLabel *Label4, *Label5, *Label6;  // values
};

// The size text of a book file: "<bytes> bytes", "-1 bytes" when it does not exist.
std::string BookSizeText(const std::string& fileName);

} // namespace vl
