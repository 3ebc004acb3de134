/*
 * Checks that QSettingsUserDefaults keeps string lists and booleans in a settings file inside a
 * temporary directory. Each test reopens the file with a new object to see what survived,
 * including removals and a file filled with garbage bytes.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "platform/qt/QSettingsUserDefaults.h"

namespace kovrel {
namespace {

class QSettingsUserDefaultsTest : public ::testing::Test {
protected:
    // Declared before file, whose initializer needs it; the directory and its file go away with
    // the fixture.
    QTemporaryDir temporary;
    QString file = temporary.filePath(QStringLiteral("Kovrel.conf"));
};

TEST_F(QSettingsUserDefaultsTest, ValuesSurviveReopeningTheFile) {
    // A one-element list is written as a plain text by the INI format: it must still read as the list.
    for (const std::vector<std::string>& list :
         {std::vector<std::string>{"ko"}, std::vector<std::string>{"ja", "en"}}) {
        {
            QSettingsUserDefaults defaults(file);
            defaults.setStringList("AppleLanguages", list);
            defaults.setBool("loginItemConfigured", true);
        }
        QSettingsUserDefaults reopened(file);
        EXPECT_EQ(reopened.stringList("AppleLanguages"), list);
        EXPECT_TRUE(reopened.boolValue("loginItemConfigured"));
    }
    {
        QSettingsUserDefaults defaults(file);
        defaults.remove("AppleLanguages");
    }
    QSettingsUserDefaults reopened(file);
    EXPECT_EQ(reopened.stringList("AppleLanguages"), std::nullopt);
    EXPECT_FALSE(reopened.boolValue("missing"));
}

TEST_F(QSettingsUserDefaultsTest, ACorruptFileReadsAsNothingStoredAndCanBeWrittenAgain) {
    std::ofstream(file.toStdString(), std::ios::binary)
        << std::string("\0\xff[[[=\n\x01AppleLanguages\n==", 24);
    QSettingsUserDefaults defaults(file);
    EXPECT_EQ(defaults.stringList("AppleLanguages"), std::nullopt);
    EXPECT_FALSE(defaults.boolValue("loginItemConfigured"));

    defaults.setBool("loginItemConfigured", true);
    // A fresh object on the same file must see the value written over the garbage.
    EXPECT_TRUE(QSettingsUserDefaults(file).boolValue("loginItemConfigured"));
}

}  // namespace
}  // namespace kovrel
