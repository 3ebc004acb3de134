#include "Agent/UI/MenuBarView.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "Agent/UI/UiText.h"

namespace kovrel {

namespace {

// Longest device name a menu entry shows; the rest is cut with an ellipsis.
constexpr qsizetype maximumShownNameLength = 60;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QColor toneColour(MenuBarViewState::Tone tone, const QPalette& palette) {
    switch (tone) {
        case MenuBarViewState::Tone::positive:
            return QColor(0x2e, 0x9d, 0x48);
        case MenuBarViewState::Tone::negative:
            return QColor(0xd3, 0x2f, 0x2f);
        case MenuBarViewState::Tone::neutral:
            break;
    }
    return palette.color(QPalette::WindowText);
}

// A dot in the tone's colour: tray menus do not colour item texts on every desktop, icons they keep.
QIcon toneIcon(MenuBarViewState::Tone tone) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toneColour(tone, QApplication::palette()));
    painter.drawEllipse(QRectF(8, 8, 16, 16));
    painter.end();
    // The status line is an inactive entry: without its own disabled image Qt greys the dot and the tone
    // is lost.
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* plainLabel(const QString& text) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace

MenuBarView::MenuBarView(MenuBarPresenter& presenter, Actions actions, QObject* parent)
    : QObject(parent), presenter_(presenter), actions_(std::move(actions)), menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(QStringLiteral("Kovrel"));
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        presenter_.statusShown();
        // Nothing is being chosen while the menu opens, so it can be rebuilt at once.
        rebuildPending_ = false;
        rebuildMenu();
        if (window_) rebuildWindow();
    });
    subscription_ = presenter_.observe([this] { stateChanged(); });
    rebuildMenu();
}

MenuBarView::~MenuBarView() {
    if (tray_ != nullptr) tray_->setContextMenu(nullptr);
}

void MenuBarView::show() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (tray_ == nullptr) {
            tray_ = new QSystemTrayIcon(gridIcon(), this);
            tray_->setToolTip(QStringLiteral("Kovrel"));
            tray_->setContextMenu(menu_.get());
            connect(tray_, &QSystemTrayIcon::activated, this,
                    [this](QSystemTrayIcon::ActivationReason reason) {
                        if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
                    });
        }
        tray_->show();
        return;
    }
    window()->show();
}

QWidget* MenuBarView::window() {
    if (!window_) {
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle(QStringLiteral("Kovrel"));
        window_->setWindowIcon(gridIcon());
        // The window's counterpart of the menu opening: the login item may have changed outside.
        window_->installEventFilter(this);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setSizeConstraint(QLayout::SetFixedSize);
        rebuildWindow();
    }
    return window_.get();
}

QIcon MenuBarView::gridIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x3d, 0x3d, 0x3d));
        const qreal margin = size * 0.1;
        const qreal gap = size * 0.12;
        const qreal cell = (size - 2 * margin - gap) / 2;
        const qreal radius = cell * 0.25;
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                painter.drawRoundedRect(
                    QRectF(margin + column * (cell + gap), margin + row * (cell + gap), cell, cell), radius,
                    radius);
            }
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString MenuBarView::shownName(const std::string& text) {
    QString shown;
    for (const QChar c : QString::fromStdString(text)) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            shown += QLatin1Char(' ');
        } else {
            shown += c;
        }
    }
    shown = shown.simplified();
    if (shown.size() > maximumShownNameLength) shown = shown.left(maximumShownNameLength - 1) + QChar(0x2026);
    return shown;
}

QString MenuBarView::menuText(const QString& text) {
    QString shown = text;
    // A single '&' would mark the next letter as a mnemonic and vanish; a tab would open a shortcut column.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return shown;
}

bool MenuBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() &&
        (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)) {
        presenter_.statusShown();
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarView::stateChanged() {
    // Rebuilt after the current event: a choice's own entry must outlive the handler that runs it.
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!rebuildPending_) return;
            rebuildPending_ = false;
            rebuildMenu();
            if (window_) rebuildWindow();
        },
        Qt::QueuedConnection);
}

void MenuBarView::quit() {
    if (actions_.quit) {
        actions_.quit();
    } else {
        QCoreApplication::quit();
    }
}

void MenuBarView::rebuildMenu() {
    const MenuBarViewState& state = presenter_.state();
    QMenu& menu = *menu_;
    menu.clear();

    QAction* status = menu.addAction(toneIcon(state.statusTone), menuText(qs(state.statusText)));
    status->setEnabled(false);
    if (state.accessibilityText) {
        menu.addAction(menuText(qs(*state.accessibilityText)), this,
                       [this] { presenter_.requestAccessibility(); });
    }
    menu.addSeparator();
    menu.addAction(qs(uiText("버튼 편집…")), this,
                   [this] { presenter_.openWindow(actions_.openEditorWindow); });
    menu.addAction(qs(uiText("아이폰 연결하기…")), this,
                   [this] { presenter_.openWindow(actions_.openPairingWindow); });
    menu.addSeparator();
    menu.addAction(menuText(qs(state.devicesHeader)))->setEnabled(false);
    for (const auto& row : state.devices) {
        QMenu* device = menu.addMenu(menuText(shownName(row.name)));
        device->addAction(menuText(qs(row.pairedAtText)))->setEnabled(false);
        const Uuid id = row.id;
        device->addAction(qs(uiText("연결 해제")), this, [this, id] { presenter_.unpair(id); });
    }
    menu.addSeparator();
    QAction* loginItem = menu.addAction(qs(state.loginItemTitle));
    loginItem->setCheckable(true);
    loginItem->setChecked(state.isLoginItemOn);
    connect(loginItem, &QAction::triggered, this, [this](bool on) { presenter_.setLoginItemEnabled(on); });
    if (state.loginItemApprovalText) {
        menu.addAction(menuText(qs(*state.loginItemApprovalText)), this,
                       [this] { presenter_.openLoginItemSettings(); });
    }
    QMenu* languages = menu.addMenu(qs(state.languageTitle));
    auto* group = new QActionGroup(languages);
    group->setExclusive(true);
    const std::string selected = presenter_.selectedLanguageId();
    for (const auto& option : state.languageOptions) {
        QAction* choice = languages->addAction(menuText(qs(option.title)));
        choice->setCheckable(true);
        choice->setChecked(option.id == selected);
        choice->setData(qs(option.id));
        group->addAction(choice);
        const std::string id = option.id;
        connect(choice, &QAction::triggered, this, [this, id] { presenter_.chooseLanguage(id); });
    }
    if (state.relaunchTitle) {
        menu.addAction(menuText(qs(*state.relaunchTitle)), this, [this] { presenter_.relaunch(); });
    }
    menu.addSeparator();
    menu.addAction(menuText(qs(state.versionText)))->setEnabled(false);
    QAction* quitAction = menu.addAction(qs(uiText("Kovrel 종료")), this, [this] { quit(); });
    quitAction->setShortcut(QKeySequence::Quit);
}

void MenuBarView::rebuildWindow() {
    const MenuBarViewState& state = presenter_.state();
    auto* outer = window_->layout();
    while (QLayoutItem* item = outer->takeAt(0)) {
        // Rebuilds run after the event that changed the state, so no handler of these widgets is running.
        delete item->widget();
        delete item;
    }
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    QLabel* status = plainLabel(qs(state.statusText));
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText, toneColour(state.statusTone, palette));
    status->setPalette(palette);
    QFont bold = status->font();
    bold.setBold(true);
    status->setFont(bold);
    status->setObjectName(QStringLiteral("status"));
    layout->addWidget(status);
    if (state.accessibilityText) {
        auto* button = new QPushButton(qs(*state.accessibilityText));
        connect(button, &QPushButton::clicked, this, [this] { presenter_.requestAccessibility(); });
        layout->addWidget(button);
    }
    layout->addWidget(divider());
    auto* editor = new QPushButton(qs(uiText("버튼 편집…")));
    connect(editor, &QPushButton::clicked, this,
            [this] { presenter_.openWindow(actions_.openEditorWindow); });
    layout->addWidget(editor);
    auto* pairing = new QPushButton(qs(uiText("아이폰 연결하기…")));
    pairing->setObjectName(QStringLiteral("pairing"));
    connect(pairing, &QPushButton::clicked, this,
            [this] { presenter_.openWindow(actions_.openPairingWindow); });
    layout->addWidget(pairing);
    layout->addWidget(divider());
    layout->addWidget(plainLabel(qs(state.devicesHeader)));
    for (const auto& row : state.devices) {
        auto* line = new QHBoxLayout;
        QLabel* name = plainLabel(shownName(row.name));
        name->setToolTip(QString());
        line->addWidget(name, 1);
        QLabel* date = plainLabel(qs(row.pairedAtText));
        date->setEnabled(false);
        line->addWidget(date);
        auto* unpair = new QPushButton(qs(uiText("연결 해제")));
        const Uuid id = row.id;
        connect(unpair, &QPushButton::clicked, this, [this, id] { presenter_.unpair(id); });
        line->addWidget(unpair);
        layout->addLayout(line);
    }
    layout->addWidget(divider());
    auto* loginItem = new QCheckBox(qs(state.loginItemTitle));
    loginItem->setChecked(state.isLoginItemOn);
    connect(loginItem, &QCheckBox::toggled, this, [this](bool on) { presenter_.setLoginItemEnabled(on); });
    layout->addWidget(loginItem);
    if (state.loginItemApprovalText) {
        auto* approval = new QPushButton(qs(*state.loginItemApprovalText));
        connect(approval, &QPushButton::clicked, this, [this] { presenter_.openLoginItemSettings(); });
        layout->addWidget(approval);
    }
    auto* languageLine = new QHBoxLayout;
    languageLine->addWidget(plainLabel(qs(state.languageTitle)));
    auto* picker = new QComboBox;
    const std::string selected = presenter_.selectedLanguageId();
    for (const auto& option : state.languageOptions) {
        picker->addItem(qs(option.title), qs(option.id));
        if (option.id == selected) picker->setCurrentIndex(picker->count() - 1);
    }
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        presenter_.chooseLanguage(picker->itemData(index).toString().toStdString());
    });
    languageLine->addWidget(picker, 1);
    layout->addLayout(languageLine);
    if (state.relaunchTitle) {
        auto* relaunch = new QPushButton(qs(*state.relaunchTitle));
        connect(relaunch, &QPushButton::clicked, this, [this] { presenter_.relaunch(); });
        layout->addWidget(relaunch);
    }
    layout->addWidget(divider());
    QLabel* version = plainLabel(qs(state.versionText));
    version->setEnabled(false);
    layout->addWidget(version);
    auto* quitButton = new QPushButton(qs(uiText("Kovrel 종료")));
    connect(quitButton, &QPushButton::clicked, this, [this] { quit(); });
    layout->addWidget(quitButton);

    outer->addWidget(content);
    // A child added to a shown window stays hidden until the next event; show and fit it now.
    if (window_->isVisible()) content->show();
    outer->activate();
}

}  // namespace kovrel
