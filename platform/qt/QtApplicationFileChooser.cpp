/*
 * Runs a modal Qt open dialog that accepts only an existing .desktop file. The dialog starts in
 * the first given folder that exists and lists each existing folder in its sidebar. The chosen
 * path comes back in the local file-name encoding, and none comes back when the dialog is
 * cancelled.
 */
#include "platform/qt/QtApplicationFileChooser.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace kovrel {

namespace fs = std::filesystem;

std::optional<fs::path> QtApplicationFileChooser::chooseApplicationFile(const std::vector<fs::path>& folders) {
    QFileDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("*.desktop"));
    // An entry's id comes from where it lies in the applications folders, not where a link points.
    dialog.setOption(QFileDialog::DontResolveSymlinks);

    QList<QUrl> places;
    bool started = false;
    for (const auto& folder : folders) {
        // decodeName and encodeName both use the local file-name encoding, so a chosen path reads
        // back in the same encoding as the folders given.
        const QString path = QFile::decodeName(folder.c_str());
        // Folders that are missing or are not directories are skipped; if none is left, the dialog
        // keeps its default directory and sidebar.
        if (!QFileInfo(path).isDir()) continue;
        if (!started) {
            dialog.setDirectory(path);
            started = true;
        }
        places.push_back(QUrl::fromLocalFile(path));
    }
    if (!places.isEmpty()) dialog.setSidebarUrls(places);

    // Blocks in a nested event loop until the dialog closes.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // Guards against an accepted dialog that still reports no file.
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return fs::path(QFile::encodeName(chosen.front()).toStdString());
}

}  // namespace kovrel
