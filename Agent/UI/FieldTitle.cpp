/*
 * Builds a field heading as one row: a caption-style label in the secondary colour, then a help
 * icon, then a stretch that keeps both at the left. setTitle updates the label and the icon's help
 * text together.
 */
#include "Agent/UI/FieldTitle.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Agent/UI/EditorStyle.h"
#include "Agent/UI/InfoButton.h"

namespace kovrel {

FieldTitle::FieldTitle(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    title_ = EditorStyle::plainLabel(this);
    title_->setFont(EditorStyle::caption(font()));
    EditorStyle::setTextColour(title_, EditorStyle::secondary(palette()));
    info_ = new InfoButton(this);
    layout->addWidget(title_, 0, Qt::AlignVCenter);
    layout->addWidget(info_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

void FieldTitle::setTitle(const std::string& title, const std::string& info) {
    const QString shown = EditorStyle::qs(title);
    // Sets the text only when it differs, so repeated calls with the same title leave the label
    // untouched.
    if (title_->text() != shown) title_->setText(shown);
    info_->setText(info);
}

}  // namespace kovrel
