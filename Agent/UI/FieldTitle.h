#pragma once

#include <QWidget>
#include <string>

class QLabel;

namespace kovrel {

class InfoButton;

// A field's heading: its title in the caption style and the secondary colour, then a help icon.
class FieldTitle : public QWidget {
public:
    explicit FieldTitle(QWidget* parent = nullptr);

    void setTitle(const std::string& title, const std::string& info);
    QLabel* titleLabel() const { return title_; }
    InfoButton* infoButton() const { return info_; }

private:
    QLabel* title_ = nullptr;
    InfoButton* info_ = nullptr;
};

}  // namespace kovrel
