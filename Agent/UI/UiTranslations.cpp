/*
 * Resolves the language to show and installs its translators: the agent's embedded compiled files
 * and Qt's system translation for its widgets. Each apply removes what the previous one installed,
 * and rebuilds the application font from the one captured before the first apply, so families
 * don't stack. The destructor undoes the translators, the default locale and the font.
 */
#include "Agent/UI/UiTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace kovrel {

namespace {

// Where the build embeds the compiled translations: <component>_<language>.qm.
const QString translationsFolder = QStringLiteral(":/i18n");
// Korean is the last fallback because its texts are the keys and need no translator.
const std::string keyLanguage = "ko";

bool has(const std::string& language) {
    return std::find(UiTranslations::languages.begin(), UiTranslations::languages.end(), language) !=
           UiTranslations::languages.end();
}

// "ja-JP", "ja_JP" and "JA" all name Japanese.
std::string languagePart(const QString& name) {
    // The code ends at the first separator, or is the whole name when there is none, and is
    // lowercased.
    const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    return name.left(end < 0 ? name.size() : end).toLower().toStdString();
}

}  // namespace

UiTranslations::~UiTranslations() {
    removeInstalled();
    QLocale::setDefault(QLocale::system());
    if (originalFont_) QGuiApplication::setFont(*originalFont_);
}

std::string UiTranslations::resolve(const std::optional<std::string>& chosen,
                                    const QStringList& systemLanguages) {
    if (chosen && has(*chosen)) return *chosen;
    for (const QString& name : systemLanguages) {
        const std::string language = languagePart(name);
        if (has(language)) return language;
    }
    return keyLanguage;
}

std::string UiTranslations::apply(const std::optional<std::string>& chosen) {
    const std::string language = resolve(chosen, QLocale::system().uiLanguages());
    removeInstalled();
    // A choice that resolved to another language leaves the system locale as default, so dates
    // don't follow a language the texts don't show.
    QLocale::setDefault(chosen && *chosen == language ? QLocale(QString::fromStdString(language))
                                                      : QLocale::system());

    // Qt's texts of the widgets the agent uses (Debian's qt6-translations-l10n); English is Qt's own.
    auto qtTexts = std::make_unique<QTranslator>();
    // When no file loads, the translator is dropped and hasQtTexts reports false.
    if (qtTexts->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qtTexts.get());
        qtTranslator_ = std::move(qtTexts);
    }

    const QString suffix = QStringLiteral("_%1.qm").arg(QString::fromStdString(language));
    const QDir folder(translationsFolder);
    // Matches every component's file for this language, e.g. "*_ja.qm", in name order; files that
    // fail to load are skipped.
    for (const QString& file : folder.entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name)) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(folder.filePath(file))) continue;
        QCoreApplication::installTranslator(translator.get());
        translators_.push_back(std::move(translator));
    }
    preferFontsFor(language);
    return language;
}

void UiTranslations::preferFontsFor(const std::string& language) {
    // Only a GUI application has an application font; a core application leaves fonts alone.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    // Captured once, so that each later language starts from the same base font.
    if (!originalFont_) originalFont_ = QGuiApplication::font();
    QFont font = *originalFont_;
    // Kanji have Korean forms in the Korean fonts, which the system's fallback may reach first: Japanese
    // texts ask for Japanese fonts after the usual family, so that Latin letters keep their look.
    if (language == "ja") {
        QStringList families = font.families();
        if (families.isEmpty()) families << font.family();
        families << QStringLiteral("Noto Sans CJK JP") << QStringLiteral("IPAPGothic")
                 << QStringLiteral("IPAGothic") << QStringLiteral("VL PGothic")
                 << QStringLiteral("TakaoPGothic");
        font.setFamilies(families);
    }
    QGuiApplication::setFont(font);
}

void UiTranslations::removeInstalled() {
    // Translators are removed from the application before clear and reset destroy their objects.
    for (const auto& translator : translators_) QCoreApplication::removeTranslator(translator.get());
    translators_.clear();
    if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
    qtTranslator_.reset();
}

}  // namespace kovrel
