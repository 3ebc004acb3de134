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
// the agent runs in. Korean needs none: its texts are the keys themselves.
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

    // Installs every compiled translation of `language` into the application (replacing what an earlier
    // call installed) and, for a chosen language, makes it the default locale, so that dates follow the
    // texts. `chosen` is the picker's choice as stored; none follows the system. Returns the language shown.
    // Needs the Qt application object.
    std::string apply(const std::optional<std::string>& chosen);

    // The number of translation files loaded by the last apply.
    std::size_t loadedCount() const { return translators_.size(); }

private:
    void removeInstalled();
    void preferFontsFor(const std::string& language);

    std::vector<std::unique_ptr<QTranslator>> translators_;
    // The application's font before the first apply, to return to.
    std::optional<QFont> originalFont_;
};

}  // namespace kovrel
