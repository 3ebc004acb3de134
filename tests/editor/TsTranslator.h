#pragma once

// The agent's Qt Linguist sources read straight into a translator, so that the editor's tests and
// screenshots show the English and Japanese texts without depending on the compiled catalogues.

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QXmlStreamReader>

namespace kovrel {

class TsTranslator : public QTranslator {
public:
    // Reads every message of the files; false when one cannot be read.
    bool load(const QStringList& paths) {
        for (const QString& path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return false;
            QXmlStreamReader xml(&file);
            QString context;
            QString source;
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement) continue;
                if (xml.name() == QLatin1String("name")) {
                    context = xml.readElementText();
                } else if (xml.name() == QLatin1String("source")) {
                    source = xml.readElementText();
                } else if (xml.name() == QLatin1String("translation")) {
                    const QString translation = xml.readElementText();
                    if (!translation.isEmpty()) messages_.insert(context + QChar(0) + source, translation);
                }
            }
            if (xml.hasError()) return false;
        }
        return true;
    }

    bool isEmpty() const override { return messages_.isEmpty(); }
    int count() const { return static_cast<int>(messages_.size()); }

    QString translate(const char* context, const char* sourceText, const char* = nullptr,
                      int = -1) const override {
        return messages_.value(QString::fromUtf8(context) + QChar(0) + QString::fromUtf8(sourceText));
    }

private:
    QHash<QString, QString> messages_;
};

}  // namespace kovrel
