#pragma once

#include <QFont>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kovrel {

// The compiled translations of the user-interface texts, installed into the application for the language
// the agent runs in. Korean needs none: its texts are the keys themselves. Qt's own texts (the buttons of
// its dialogs, a text field's context menu) come from the system's Qt translations, for the same language.
class UiTranslations {
public:
    // The languages the agent's texts exist in, as the language picker names them.
    static inline const std::vector<std::string> languages{"en", "ko", "ja"};

    UiTranslations() = default;
    ~UiTranslations();
    UiTranslations(const UiTranslations&) = delete;
    UiTranslations& operator=(const UiTranslations&) = delete;

    // The language to show: the chosen code when the agent has it; otherwise (no choice, or a code it does
    // not have) the first of the system's preferred languages ("ja-JP", "en_GB", ...) that it has, and
    // Korean, the language of the keys, when it has none of them.
    static std::string resolve(const std::optional<std::string>& chosen, const QStringList& systemLanguages);

    // Installs every compiled translation of `language` into the application, and Qt's own where the
    // system has them (replacing what an earlier call installed) and, for a chosen language, makes it the
    // default locale, so that dates follow the texts. `chosen` is the picker's choice as stored; none
    // follows the system. Returns the language shown. Needs the Qt application object.
    std::string apply(const std::optional<std::string>& chosen);

    // The number of the agent's own translation files loaded by the last apply.
    std::size_t loadedCount() const { return translators_.size(); }
    // Whether the last apply found Qt's own texts for its language.
    bool hasQtTexts() const { return qtTranslator_ != nullptr; }

private:
    void removeInstalled();
    void preferFontsFor(const std::string& language);

    std::vector<std::unique_ptr<QTranslator>> translators_;
    std::unique_ptr<QTranslator> qtTranslator_;
    // The application's font before the first apply, to return to.
    std::optional<QFont> originalFont_;
};

}  // namespace kovrel
