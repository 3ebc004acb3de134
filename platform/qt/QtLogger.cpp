/*
 * Sends log lines to three Qt logging categories, one for each LogCategory, and puts a level
 * marker in front of each text, so a rule such as QT_LOGGING_RULES can filter each category on its
 * own.
 */
#include "platform/qt/QtLogger.h"

#include <QLoggingCategory>
#include <QString>

namespace kovrel {

namespace {

// Each macro defines a function that returns its category, created on first call.
Q_LOGGING_CATEGORY(storeCategory, "app.kovrel.Agent.store")
Q_LOGGING_CATEGORY(serverCategory, "app.kovrel.Agent.server")
Q_LOGGING_CATEGORY(serviceCategory, "app.kovrel.Agent.service")

const QLoggingCategory& categoryFor(LogCategory category) {
    switch (category) {
        case LogCategory::store:
            return storeCategory();
        case LogCategory::server:
            return serverCategory();
        case LogCategory::service:
            return serviceCategory();
    }
    // Reached only for a value outside the listed enumerators; such lines go to the service
    // category.
    return serviceCategory();
}

QLatin1String markerFor(LogLevel level) {
    switch (level) {
        case LogLevel::error:
            return QLatin1String("[error] ");
        case LogLevel::info:
            return QLatin1String("[info] ");
        case LogLevel::defaultLevel:
            return QLatin1String("[default] ");
    }
    // Values outside the listed levels are marked as info.
    return QLatin1String("[info] ");
}

}  // namespace

void QtLogger::log(LogCategory category, LogLevel level, std::string_view text) {
    // The marker goes in front of the text unchanged, e.g. "[error] disk full".
    const QString message =
        markerFor(level) + QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QLoggingCategory& target = categoryFor(category);
    // Errors go out as critical; info and default lines both go out as info, so turning info off
    // in a category silences both.
    switch (level) {
        case LogLevel::error:
            qCCritical(target).noquote() << message;
            break;
        case LogLevel::info:
        case LogLevel::defaultLevel:
            qCInfo(target).noquote() << message;
            break;
    }
}

}  // namespace kovrel
