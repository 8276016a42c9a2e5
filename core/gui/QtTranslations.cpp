#include "core/gui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <memory>

namespace vl {

namespace {

// The language files are named after the language in English ("French.lang").
QLocale LocaleOfLanguage(const std::string& language) {
    const QString name = QString::fromStdString(language).trimmed();
    for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l) {
        const auto lang = static_cast<QLocale::Language>(l);
        if (QLocale::languageToString(lang).compare(name, Qt::CaseInsensitive) == 0) return QLocale(lang);
    }
    return QLocale::c();
}

std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

QStringList QtTranslationFolders() {
    // Qt's own folder (Debian's qt6-translations-l10n fills it), then Debian's path
    // for them in case this Qt was built with another prefix.
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral("/usr/share/qt6/translations")};
}

bool LoadQtTranslations(const std::string& language) {
    std::unique_ptr<QTranslator>& installed = Installed();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QLocale locale = LocaleOfLanguage(language);
    if (locale.language() == QLocale::C || locale.language() == QLocale::English) return false;
    auto translator = std::make_unique<QTranslator>();
    for (const QString& folder : QtTranslationFolders()) {
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator.get());
            installed = std::move(translator);
            return true;
        }
    }
    return false;
}

} // namespace vl
