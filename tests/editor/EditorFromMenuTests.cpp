// The composition root's part: the menu's editor entry opens the editor window on the agent's own
// presenter, and opening it again brings the same window forward.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <optional>
#include <string>

#include "Agent/App/KovrelAgentApp.h"
#include "Agent/UI/UiText.h"
#include "tests/editor/EditorRig.h"

namespace kovrel {
namespace {

// Points the variables at new values for the life of the scope.
class EnvironmentOverride {
public:
    explicit EnvironmentOverride(const std::map<const char*, QByteArray>& values) {
        for (const auto& [name, value] : values) {
            saved_[name] =
                qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
            qputenv(name, value);
        }
    }
    ~EnvironmentOverride() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }

private:
    std::map<const char*, std::optional<QByteArray>> saved_;
};

std::vector<QWidget*> shownTopLevels(const QString& objectName) {
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == objectName) found.push_back(widget);
    }
    return found;
}

TEST(EditorFromMenu, TheMenusEditorEntryOpensOneEditorWindow) {
    if (!EditorRig::noDisplayReason().empty()) {
        GTEST_SKIP() << "no X server for the windows: " << EditorRig::noDisplayReason();
    }
    // The real agent on this display, in folders of its own.
    QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    EnvironmentOverride environment({{"HOME", root},
                                     {"XDG_DATA_HOME", root + "/data"},
                                     {"XDG_CONFIG_HOME", root + "/config"},
                                     {"XDG_STATE_HOME", root + "/state"},
                                     {"XDG_CACHE_HOME", root + "/cache"}});
    {
        KovrelAgentApp app;
        app.showMenu();
        if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "the menu is in a tray here";
        // The menu's window is rebuilt whenever its state changes: the entry is looked up for each click.
        const auto clickEditorEntry = [] {
            QPushButton* entry = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                for (QPushButton* control : widget->findChildren<QPushButton*>()) {
                    if (control->isVisible() && control->text().toStdString() == uiText("버튼 편집…")) {
                        entry = control;
                    }
                }
            }
            if (entry == nullptr) return false;
            QTest::mouseClick(entry, Qt::LeftButton);
            return true;
        };
        EXPECT_TRUE(shownTopLevels(QStringLiteral("editor")).empty());

        ASSERT_TRUE(clickEditorEntry());
        auto editors = shownTopLevels(QStringLiteral("editor"));
        ASSERT_EQ(editors.size(), 1u);
        EXPECT_EQ(editors.front()->windowTitle().toStdString(), uiText("버튼 편집"));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editors.front()));
        EXPECT_EQ(app.container().editorPresenter().isVisible(), true);

        ASSERT_TRUE(clickEditorEntry());
        EXPECT_EQ(shownTopLevels(QStringLiteral("editor")), editors);

        editors.front()->close();
        EXPECT_EQ(app.container().editorPresenter().isVisible(), false);
        char program[] = "kovrel-agent";
        char* arguments[] = {program, nullptr};
        EXPECT_EQ(app.finish(arguments), std::nullopt);
    }
}

}  // namespace
}  // namespace kovrel
