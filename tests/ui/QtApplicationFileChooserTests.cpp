// Qt's file panel for choosing an application: where it opens, what it offers, and the path it gives
// back for a confirmed choice (a link as the user chose it, not its target) or none when cancelled.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "platform/qt/QtApplicationFileChooser.h"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

class QtApplicationFileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temporary.isValid());
        fs::create_directories(system);
        fs::create_directories(elsewhere);
        std::ofstream(system / "editor.desktop") << "[Desktop Entry]\nType=Application\nName=Editor\n";
        std::ofstream(elsewhere / "tool.desktop") << "[Desktop Entry]\nType=Application\nName=Tool\n";
        fs::create_symlink(elsewhere / "tool.desktop", system / "tool.desktop");
    }

    // Runs the panel; `act` gets it once it is up.
    std::optional<fs::path> choose(const std::vector<fs::path>& folders, std::function<void(QFileDialog&)> act) {
        bool found = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            found = true;
            act(*dialog);
        });
        auto chosen = QtApplicationFileChooser().chooseApplicationFile(folders);
        EXPECT_TRUE(found);
        return chosen;
    }

    QTemporaryDir temporary;
    const fs::path root = temporary.path().toStdString();
    const fs::path missing = root / "missing" / "applications";
    const fs::path system = root / "system" / "applications";
    const fs::path elsewhere = root / "elsewhere";
};

TEST_F(QtApplicationFileChooserTest, OpensOnTheFirstFolderThatExistsForOneDesktopEntry) {
    const auto chosen = choose({missing, system}, [&](QFileDialog& dialog) {
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(fs::path(dialog.directory().absolutePath().toStdString()), system);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"*.desktop"});
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog.sidebarUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(system.string()))});
        dialog.selectFile(QString::fromStdString((system / "editor.desktop").string()));
        static_cast<QDialog&>(dialog).accept();  // the dialog's own accept checks the choice
    });
    EXPECT_EQ(chosen, std::optional(system / "editor.desktop"));
}

TEST_F(QtApplicationFileChooserTest, GivesALinkAsChosenAndNothingWhenCancelled) {
    const auto link = choose({system}, [&](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString((system / "tool.desktop").string()));
        static_cast<QDialog&>(dialog).accept();  // the dialog's own accept checks the choice
    });
    EXPECT_EQ(link, std::optional(system / "tool.desktop"));
    EXPECT_EQ(choose({system}, [](QFileDialog& dialog) { dialog.reject(); }), std::nullopt);
}

}  // namespace
}  // namespace kovrel
