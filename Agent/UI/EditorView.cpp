/*
 * Builds the button editor window and redraws it from the presenter's EditorViewState. User
 * actions call presenter methods, the presenter notifies through observe, and render compares the
 * new state with the last rendered copy. Widgets for grid cells, app tiles, window rows and system
 * buttons are kept by position and reused. Surplus cells are hidden, and surplus tiles, rows and
 * buttons are deleted later. Drags started here carry the payload as text plus a presenter marker
 * MIME part, and drops are accepted only from this window. Re-rendering waits while a drag is
 * executing, and the window's fixed height is refitted after each render.
 */
#include "Agent/UI/EditorView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "Agent/UI/AppIcon.h"
#include "Agent/UI/EditorCellView.h"
#include "Agent/UI/EditorItemButton.h"
#include "Agent/UI/EditorPresenter.h"
#include "Agent/UI/EditorStyle.h"
#include "Agent/UI/InfoButton.h"
#include "Agent/UI/SelectedButtonPanel.h"
#include "Agent/UI/SymbolIcons.h"
#include "Agent/UI/UiText.h"
#include "Agent/UI/WindowPresentation.h"

namespace kovrel {

namespace {

constexpr int pageRowSpacing = 8;
constexpr int minimumTabsWidth = 120;
constexpr int gridPanelSpacing = 20;
constexpr int gridSpacing = 8;
constexpr int headingSpacing = 6;
constexpr int tileWidth = 72;
constexpr int tileIconSide = 36;
constexpr int tileSpacing = 4;
constexpr int stripSpacing = 8;
constexpr int rowSpacing = 12;
constexpr int windowRowSpacing = 4;
constexpr int windowIconSide = 18;
// Width inside the window's side insets; app strip scrolling and window row widths are measured
// against it.
constexpr int innerWidth = EditorView::contentWidth - 2 * EditorView::inset;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// One line of outside text: line breaks show as spaces, and what does not fit ends in an ellipsis.
QString oneLine(const std::string& text, const QFont& font, int width) {
    QString line = qs(text);
    // Replacing the breaks before eliding makes the measured width that of the text as it will
    // show on one line.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetrics(font).elidedText(line, Qt::ElideRight, width);
}

void setLabelText(QLabel* label, const QString& text) {
    // Equal text is skipped, so a render that changes nothing does not touch the label.
    if (label->text() != text) label->setText(text);
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* control = new QPushButton(text, parent);
    // A click must not take the focus from a text field being typed into (it would commit the text).
    control->setFocusPolicy(Qt::TabFocus);
    // Auto-default is off, so the button never becomes a default button that Enter would press.
    control->setAutoDefault(false);
    return control;
}

QLabel* headline(QWidget* parent) {
    QLabel* label = EditorStyle::plainLabel(parent);
    label->setFont(EditorStyle::headline(label->font()));
    return label;
}

QHBoxLayout* rowLayout(QWidget* widget, int spacing) {
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A running application: its icon over its name, 72 wide.
class AppTile : public EditorItemButton {
public:
    explicit AppTile(QWidget* parent) : EditorItemButton(parent) {
        // The fixed width keeps all tiles the same size whatever the name; setApp elides the name
        // to fit it.
        setFixedWidth(tileWidth);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(tileSpacing);
        icon_ = new AppIcon(tileIconSide, this);
        name_ = EditorStyle::plainLabel(this);
        name_->setFont(EditorStyle::caption(font()));
        name_->setAlignment(Qt::AlignHCenter);
        // Mouse events pass through the name to the button, so clicks and drag starts on the text
        // reach EditorItemButton.
        name_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(icon_, 0, Qt::AlignHCenter);
        layout->addWidget(name_, 0, Qt::AlignHCenter);
    }

    void setApp(const EditorApp& app) {
        app_ = app;
        icon_->setData(app.icon);
        // A 4-pixel margin: with 72-wide tiles, names are elided at 68 pixels.
        setLabelText(name_, oneLine(app.name, name_->font(), tileWidth - 4));
        name_->setToolTip(QString());
        setAccessibleName(qs(app.name));
        // The tooltip holds the full name only when eliding or line-break replacement changed the
        // shown text. It is HTML-escaped because the name is outside text and a tooltip may render
        // rich text.
        setToolTip(name_->text() == qs(app.name) ? QString() : qs(app.name).toHtmlEscaped());
    }

    const EditorApp& app() const { return app_; }

    QPixmap preview() const {
        // The drag image is the decoded icon drawn at the tile's icon side and the widget's device
        // pixel ratio.
        return AppIcon::pixmap(AppIcon::decode(app_.icon), tileIconSide, devicePixelRatioF(),
                               EditorStyle::secondary(palette()));
    }

private:
    EditorApp app_;
    AppIcon* icon_ = nullptr;
    QLabel* name_ = nullptr;
};

// An open window: its application's icon, its title and its application's name.
class WindowRow : public EditorItemButton {
public:
    explicit WindowRow(QWidget* parent) : EditorItemButton(parent) {
        auto* layout = rowLayout(this, 6);
        layout->setContentsMargins(4, 2, 4, 2);
        icon_ = new AppIcon(windowIconSide, this);
        title_ = EditorStyle::plainLabel(this);
        // Like the tile's name, both labels let clicks and drag starts through to the row button.
        title_->setAttribute(Qt::WA_TransparentForMouseEvents);
        appName_ = EditorStyle::plainLabel(this);
        appName_->setAttribute(Qt::WA_TransparentForMouseEvents);
        EditorStyle::setTextColour(appName_, EditorStyle::secondary(palette()));
        layout->addWidget(icon_);
        layout->addWidget(title_);
        layout->addWidget(appName_);
        layout->addStretch(1);
    }

    void setWindow(const EditorWindow& window, int width) {
        window_ = window;
        icon_->setData(window.icon);
        // The app name gets at most a third of the width.
        const QString appName = oneLine(window.appName, appName_->font(), width / 3);
        setLabelText(appName_, appName);
        // The title gets what is left after the icon, the shown app name and 30 pixels of spacing,
        // but never less than 40. For example, width 400 and an app name 60 wide leave 400 − 18 −
        // 60 − 30 = 292.
        const int titleWidth =
            width - windowIconSide - QFontMetrics(appName_->font()).horizontalAdvance(appName) - 30;
        setLabelText(title_, oneLine(window.title, title_->font(), std::max(titleWidth, 40)));
        setAccessibleName(qs(window.title));
    }

    const EditorWindow& window() const { return window_; }

    QPixmap preview() const {
        // Draws its own drag image rather than reusing the row: a rounded box holding a window
        // symbol and the title, elided to 260 pixels.
        const QString title = oneLine(window_.title, font(), 260);
        const QFontMetrics metrics(font());
        // The box is 8 pixels taller than the larger of icon and text. Its width is the icon, a
        // 6-pixel gap, the title and 16 pixels of padding.
        const int height = std::max(windowIconSide, metrics.height()) + 8;
        const int width = windowIconSide + 6 + metrics.horizontalAdvance(title) + 16;
        const qreal ratio = devicePixelRatioF();
        // The pixmap is sized in device pixels and tagged with the ratio, so painting uses logical
        // coordinates. A 200×26 box at ratio 2 is 400×52 pixels.
        QPixmap pixmap(QSize(width, height) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A transparent fill leaves the corners outside the rounded rectangle empty.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QColor background = palette().color(QPalette::Window);
        background.setAlphaF(0.9);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(0, 0, width, height), 6, 6);
        const QColor text = palette().color(QPalette::WindowText);
        SymbolIcons::paint(painter, "macwindow",
                           QRectF(4, (height - windowIconSide) / 2.0, windowIconSide, windowIconSide), text);
        painter.setPen(text);
        painter.setFont(font());
        // The icon spans x 4 to 22, so the text starting at 28 leaves a 6-pixel gap.
        painter.drawText(QRectF(windowIconSide + 10, 0, width - windowIconSide - 10, height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
        return pixmap;
    }

private:
    EditorWindow window_;
    AppIcon* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* appName_ = nullptr;
};

}  // namespace

EditorView::EditorView(EditorPresenter& presenter, QWidget* parent)
    : QWidget(parent, Qt::Window), presenter_(presenter) {
    setObjectName(QStringLiteral("editor"));
    setWindowTitle(qs(uiText("버튼 편집")));
    // The window itself accepts drops, so a drop outside any cell reaches dropEvent.
    setAcceptDrops(true);
    // Icons are tinted once, with the button text colour read here.
    const QColor text = palette().color(QPalette::ButtonText);

    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(inset, inset, inset, inset);
    content_->setSpacing(sectionSpacing);

    // 1. Page row.
    auto* pageRow = new QWidget(this);
    QHBoxLayout* pageLayout = rowLayout(pageRow, pageRowSpacing);
    tabs_ = new QTabBar(pageRow);
    tabs_->setFocusPolicy(Qt::TabFocus);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    tabs_->setDrawBase(false);
    tabs_->setElideMode(Qt::ElideNone);
    // A click is mapped to a page id through the current state, and the presenter decides the
    // selection. An index outside the state's tabs is ignored, such as −1 for a click beside the
    // tabs.
    connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) {
        const auto& tabs = presenter_.state().pageTabs;
        if (index < 0 || index >= static_cast<int>(tabs.size())) return;
        presenter_.selectPage(tabs[static_cast<std::size_t>(index)].id);
    });
    // The bar moves its own selection after a press; the state says which page is shown.
    connect(tabs_, &QTabBar::currentChanged, this, [this] {
        const auto& tabs = presenter_.state().pageTabs;
        for (std::size_t index = 0; index < tabs.size(); ++index) {
            if (!tabs[index].isSelected || tabs_->currentIndex() == static_cast<int>(index)) continue;
            // If the bar moved away from the tab the state marks selected, the selection is put
            // back. The blocker keeps that reset from calling this handler again.
            const QSignalBlocker blocker(tabs_);
            tabs_->setCurrentIndex(static_cast<int>(index));
        }
    });
    addPage_ = button(qs(uiText("페이지 추가")), pageRow);
    addPage_->setIcon(SymbolIcons::icon("plus", text));
    connect(addPage_, &QPushButton::clicked, this, [this] { presenter_.addPage(); });
    gridInfo_ = new InfoButton(pageRow);
    deletePage_ = button(qs(uiText("이 페이지 삭제")), pageRow);
    // Red marks the destructive action.
    EditorStyle::setTextColour(deletePage_, EditorStyle::red());
    connect(deletePage_, &QPushButton::clicked, this, [this] { presenter_.deletePage(); });
    pageLayout->addWidget(tabs_, 0, Qt::AlignVCenter);
    pageLayout->addWidget(addPage_, 0, Qt::AlignVCenter);
    pageLayout->addWidget(gridInfo_, 0, Qt::AlignVCenter);
    pageLayout->addStretch(1);
    pageLayout->addWidget(deletePage_, 0, Qt::AlignVCenter);
    content_->addWidget(pageRow);

    // 2. Grid and panel.
    auto* gridRow = new QWidget(this);
    QHBoxLayout* gridRowLayout = rowLayout(gridRow, gridPanelSpacing);
    grid_ = new QWidget(gridRow);
    auto* gridLayout = new QGridLayout(grid_);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(gridSpacing);
    // The panel talks to the presenter itself; render() passes it the same state as the rest of
    // the view.
    inspector_ = new SelectedButtonPanel(presenter_, gridRow);
    gridRowLayout->addWidget(grid_, 0, Qt::AlignTop);
    gridRowLayout->addWidget(inspector_, 0, Qt::AlignTop | Qt::AlignLeft);
    // The stretch keeps the grid and the panel packed to the left.
    gridRowLayout->addStretch(1);
    content_->addWidget(gridRow);

    // 3. The last failure.
    error_ = EditorStyle::plainLabel(this);
    error_->setFont(EditorStyle::callout(font()));
    error_->setWordWrap(true);
    EditorStyle::setTextColour(error_, EditorStyle::red());
    // Hidden until the state carries error text; render shows and fills it.
    error_->hide();
    content_->addWidget(error_);

    // 4. Divider.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    content_->addWidget(divider);

    // 5. and 6. Running applications.
    auto* appsHeading = new QWidget(this);
    QHBoxLayout* appsHeadingLayout = rowLayout(appsHeading, headingSpacing);
    addableTitle_ = headline(appsHeading);
    appsInfo_ = new InfoButton(appsHeading);
    appsHeadingLayout->addWidget(addableTitle_, 0, Qt::AlignVCenter);
    appsHeadingLayout->addWidget(appsInfo_, 0, Qt::AlignVCenter);
    appsHeadingLayout->addStretch(1);
    content_->addWidget(appsHeading);

    appStrip_ = new QScrollArea(this);
    appStrip_->setFrameShape(QFrame::NoFrame);
    // The inner widget is resized with the area, and only the horizontal bar can appear.
    // renderApps sets the strip's height.
    appStrip_->setWidgetResizable(true);
    appStrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    appStrip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* strip = new QWidget(appStrip_);
    tileLayout_ = rowLayout(strip, stripSpacing);
    otherApp_ = button(qs(uiText("다른 앱…")), strip);
    connect(otherApp_, &QPushButton::clicked, this, [this] { presenter_.pickOtherApp(); });
    tileLayout_->addWidget(otherApp_, 0, Qt::AlignVCenter);
    // Tiles are inserted at their index, before the other-app button, so that button and this
    // stretch stay last.
    tileLayout_->addStretch(1);
    appStrip_->setWidget(strip);
    content_->addWidget(appStrip_);

    // 7. Record row.
    auto* recordRow = new QWidget(this);
    QHBoxLayout* recordLayout = rowLayout(recordRow, rowSpacing);
    // Left without text here; renderRecordRow takes the title from the state.
    record_ = button(QString(), recordRow);
    record_->setIcon(SymbolIcons::icon("keyboard", text));
    connect(record_, &QPushButton::clicked, this,
            [this] { presenter_.startRecording(EditorPresenter::RecordingMode::newButton()); });
    recordingRow_ = new QWidget(recordRow);
    QHBoxLayout* recordingLayout = rowLayout(recordingRow_, rowSpacing);
    auto* recordingSymbol = new QLabel(recordingRow_);
    recordingSymbol->setPixmap(
        SymbolIcons::pixmap("record.circle", 16, EditorStyle::red(), devicePixelRatioF()));
    recordingHint_ = EditorStyle::plainLabel(recordingRow_);
    EditorStyle::setTextColour(recordingHint_, EditorStyle::red());
    cancelRecording_ = button(qs(uiText("취소")), recordingRow_);
    connect(cancelRecording_, &QPushButton::clicked, this, [this] { presenter_.cancelRecording(); });
    auto* symbolAndHint = new QHBoxLayout;
    symbolAndHint->setSpacing(6);
    symbolAndHint->addWidget(recordingSymbol);
    symbolAndHint->addWidget(recordingHint_);
    recordingLayout->addLayout(symbolAndHint);
    recordingLayout->addWidget(cancelRecording_);
    // Shown in place of the record button only while recording.
    recordingRow_->hide();
    recordInfo_ = new InfoButton(recordRow);
    recordLayout->addWidget(record_, 0, Qt::AlignVCenter);
    recordLayout->addWidget(recordingRow_, 0, Qt::AlignVCenter);
    recordLayout->addWidget(recordInfo_, 0, Qt::AlignVCenter);
    recordLayout->addStretch(1);
    content_->addWidget(recordRow);

    // 8. System row.
    auto* systemRow = new QWidget(this);
    systemLayout_ = rowLayout(systemRow, rowSpacing);
    systemTitle_ = headline(systemRow);
    systemInfo_ = new InfoButton(systemRow);
    systemLayout_->addWidget(systemTitle_, 0, Qt::AlignVCenter);
    systemLayout_->addWidget(systemInfo_, 0, Qt::AlignVCenter);
    // System buttons are inserted just before this stretch (count − 1), so the title and info
    // button stay first.
    systemLayout_->addStretch(1);
    content_->addWidget(systemRow);

    // 9. to 11. Open windows.
    auto* windowsHeading = new QWidget(this);
    QHBoxLayout* windowsHeadingLayout = rowLayout(windowsHeading, 6);
    windowsTitle_ = headline(windowsHeading);
    windowsInfo_ = new InfoButton(windowsHeading);
    accessibility_ = button(qs(uiText("권한 허용하기…")), windowsHeading);
    connect(accessibility_, &QPushButton::clicked, this, [this] { presenter_.requestAccessibility(); });
    reload_ = button(qs(uiText("새로고침")), windowsHeading);
    reload_->setIcon(SymbolIcons::icon("arrow.clockwise", text));
    connect(reload_, &QPushButton::clicked, this, [this] { presenter_.reloadWindows(); });
    windowsHeadingLayout->addWidget(windowsTitle_, 0, Qt::AlignVCenter);
    windowsHeadingLayout->addWidget(windowsInfo_, 0, Qt::AlignVCenter);
    windowsHeadingLayout->addStretch(1);
    windowsHeadingLayout->addWidget(accessibility_, 0, Qt::AlignVCenter);
    windowsHeadingLayout->addWidget(reload_, 0, Qt::AlignVCenter);
    content_->addWidget(windowsHeading);

    windowsHint_ = EditorStyle::plainLabel(this);
    windowsHint_->setWordWrap(true);
    EditorStyle::setTextColour(windowsHint_, EditorStyle::secondary(palette()));
    windowsHint_->hide();
    content_->addWidget(windowsHint_);

    windowList_ = new QScrollArea(this);
    windowList_->setFixedHeight(windowListHeight);
    windowList_->setWidgetResizable(true);
    windowList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    windowList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* list = new QWidget(windowList_);
    rowLayout_ = new QVBoxLayout(list);
    rowLayout_->setContentsMargins(4, 4, 4, 4);
    rowLayout_->setSpacing(windowRowSpacing);
    // Rows are inserted above this stretch, so a short list stays at the top of the area.
    rowLayout_->addStretch(1);
    windowList_->setWidget(list);
    content_->addWidget(windowList_);

    // Notifications go through stateChanged, so they respect the deferral during drags.
    subscription_ = presenter_.observe([this] { stateChanged(); });
    // rendered_ is still empty here, so this first render builds every section in full.
    render();
}

EditorView::~EditorView() = default;

bool EditorView::isLabelFocused() const {
    // The text fields live in the inspector panel, so focus questions are forwarded to it.
    return inspector_->isLabelFocused();
}

bool EditorView::isTitleFocused() const {
    return inspector_->isTitleFocused();
}

EditorCellView* EditorView::cellView(std::int64_t row, std::int64_t col) const {
    // Returns null for negative positions and for positions past the views built so far.
    if (row < 0 || col < 0 || row >= static_cast<std::int64_t>(cells_.size())) return nullptr;
    const auto& cells = cells_[static_cast<std::size_t>(row)];
    if (col >= static_cast<std::int64_t>(cells.size())) return nullptr;
    return cells[static_cast<std::size_t>(col)];
}

void EditorView::present() {
    presentWindow(*this);
}

void EditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show is the window system restoring a minimised window.
    if (event->spontaneous()) return;
    presenter_.onAppear();
}

void EditorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising hides spontaneously; only closing (or hiding) the window is leaving the screen.
    if (event->spontaneous()) return;
    presenter_.onDisappear();
}

void EditorView::stateChanged() {
    if (dragDepth_ > 0) {
        // The widget that started the drag is inside QDrag::exec: redrawing could delete it.
        renderPending_ = true;
        return;
    }
    render();
}

void EditorView::render() {
    const EditorViewState& state = presenter_.state();
    // When the state equals the one last drawn, there is nothing to do, so repeated notifications
    // cost one comparison.
    if (rendered_ && *rendered_ == state) return;
    // Updates stay off during the pass, so the many widget changes repaint once.
    setUpdatesEnabled(false);
    renderPageRow(state);
    renderGrid(state);
    inspector_->render(state);
    error_->setVisible(state.errorText.has_value());
    if (state.errorText) setLabelText(error_, qs(*state.errorText));
    renderApps(state);
    renderRecordRow(state);
    renderSystemRow(state);
    renderWindows(state);
    // Saved only after every section, so renderApps, renderSystemRow and renderWindows compare
    // against the previous state during this pass.
    rendered_ = state;
    setUpdatesEnabled(true);
    // The height is fitted after updates resume, since sections shown or hidden change the content
    // height.
    fitHeight();
}

void EditorView::renderPageRow(const EditorViewState& state) {
    // Blocking keeps tab changes and setCurrentIndex from firing currentChanged and its correction
    // in the middle of the update.
    const QSignalBlocker blocker(tabs_);
    while (tabs_->count() > static_cast<int>(state.pageTabs.size())) tabs_->removeTab(tabs_->count() - 1);
    int current = -1;
    for (std::size_t index = 0; index < state.pageTabs.size(); ++index) {
        const EditorPageTab& tab = state.pageTabs[index];
        const int at = static_cast<int>(index);
        if (at >= tabs_->count()) tabs_->addTab(QString());
        if (tabs_->tabText(at) != qs(tab.title)) tabs_->setTabText(at, qs(tab.title));
        if (tab.isSelected) current = at;
    }
    tabs_->setVisible(!state.pageTabs.empty());
    // When no tab is marked selected, the bar keeps whatever index it had.
    if (current >= 0) tabs_->setCurrentIndex(current);
    // As wide as its tabs; where they do not fit, it narrows and scrolls them.
    const int tabsWidth = tabs_->sizeHint().width();
    tabs_->setMaximumWidth(tabsWidth);
    // The bar may shrink to the smaller of 120 and its natural width. Tabs 300 wide can narrow to
    // 120 and scroll; tabs 80 wide stay 80.
    tabs_->setMinimumWidth(std::min(tabsWidth, minimumTabsWidth));
    deletePage_->setEnabled(state.canDeletePage);
    gridInfo_->setText(state.info.grid);
}

void EditorView::renderGrid(const EditorViewState& state) {
    // Cell views are created on demand per grid position and kept. A smaller grid hides the extra
    // views rather than deleting them.
    auto* layout = static_cast<QGridLayout*>(grid_->layout());
    for (std::size_t rowIndex = 0; rowIndex < state.rows.size(); ++rowIndex) {
        if (rowIndex >= cells_.size()) cells_.emplace_back();
        const EditorRow& row = state.rows[rowIndex];
        auto& cellRow = cells_[rowIndex];
        for (std::size_t colIndex = 0; colIndex < row.cells.size(); ++colIndex) {
            if (colIndex >= cellRow.size()) {
                // The callbacks read cellView->cell() when they fire, so they act on whatever cell
                // was last given to this view.
                auto* cellView = new EditorCellView(grid_);
                layout->addWidget(cellView, static_cast<int>(rowIndex), static_cast<int>(colIndex),
                                  Qt::AlignCenter);
                cellView->acceptsDrop = [this](const QDropEvent& event) { return acceptsDrop(event); };
                cellView->onClick = [this, cellView] {
                    presenter_.select(cellView->cell().row, cellView->cell().col);
                };
                cellView->onDragStart = [this, cellView] {
                    // Cells without a drag payload cannot be dragged.
                    if (!cellView->cell().dragPayload) return;
                    startDrag(cellView, *cellView->cell().dragPayload, cellView->preview(),
                              QPoint(EditorCellView::side / 2, EditorCellView::side / 2));
                };
                cellView->onTargeted = [this, cellView](bool targeted) {
                    setDropTarget(cellView->cell().id, targeted);
                };
                cellView->onDrop = [this, cellView](const QMimeData& data) {
                    // The payload travels as the MIME text, and the marker part is passed to the
                    // presenter with it.
                    presenter_.drop(data.text().toStdString(), cellView->cell().row, cellView->cell().col,
                                    marker(data));
                };
                cellRow.push_back(cellView);
            }
            cellRow[colIndex]->setCell(row.cells[colIndex]);
            // The highlight is set again from dropTargetId_, because a reused view may now show a
            // different cell.
            cellRow[colIndex]->setDropTarget(dropTargetId_ && *dropTargetId_ == row.cells[colIndex].id);
            cellRow[colIndex]->show();
        }
        for (std::size_t extra = row.cells.size(); extra < cellRow.size(); ++extra) cellRow[extra]->hide();
    }
    for (std::size_t extra = state.rows.size(); extra < cells_.size(); ++extra) {
        for (EditorCellView* cellView : cells_[extra]) cellView->hide();
    }
}

void EditorView::renderApps(const EditorViewState& state) {
    setLabelText(addableTitle_, qs(state.addableTitle));
    appsInfo_->setText(state.info.apps);
    // Title and info are refreshed on every pass; the tiles are rebuilt only when the app list
    // differs from the last render.
    if (rendered_ && rendered_->addableApps == state.addableApps) return;
    for (std::size_t index = 0; index < state.addableApps.size(); ++index) {
        if (index >= tiles_.size()) {
            auto* tile = new AppTile(appStrip_->widget());
            // The tile reads app() when clicked, so a reused tile adds the app it currently shows.
            tile->onClick = [this, tile] { presenter_.addApp(tile->app().id); };
            tile->onDragStart = [this, tile] {
                startDrag(tile, tile->app().dragPayload, tile->preview(),
                          QPoint(tileIconSide / 2, tileIconSide / 2));
            };
            tileLayout_->insertWidget(static_cast<int>(index), tile, 0, Qt::AlignVCenter);
            tiles_.push_back(tile);
        }
        static_cast<AppTile*>(tiles_[index])->setApp(state.addableApps[index]);
    }
    while (tiles_.size() > state.addableApps.size()) {
        EditorItemButton* tile = tiles_.back();
        tiles_.pop_back();
        tile->hide();
        tileLayout_->removeWidget(tile);
        // deleteLater defers destruction to the event loop, so a tile still inside its own click
        // or drag handling is not destroyed under it.
        tile->deleteLater();
    }
    // The strip is as tall as a tile, and a scroll bar below it where the tiles do not fit.
    appStrip_->widget()->adjustSize();
    const int stripHeight = appStrip_->widget()->sizeHint().height();
    // Scrolling is predicted from the strip's natural width against innerWidth, and the bar's
    // height is added only then. Ten tiles alone need 10 × 72 + 9 × 8 = 792 pixels.
    const bool scrolls = appStrip_->widget()->sizeHint().width() > innerWidth;
    appStrip_->setFixedHeight(stripHeight +
                              (scrolls ? appStrip_->horizontalScrollBar()->sizeHint().height() : 0));
}

void EditorView::renderRecordRow(const EditorViewState& state) {
    // The record button and the recording row take turns; exactly one of them is visible.
    record_->setVisible(!state.isRecording);
    recordingRow_->setVisible(state.isRecording);
    if (record_->text() != qs(state.recordTitle)) record_->setText(qs(state.recordTitle));
    // A missing hint clears the label instead of leaving the previous text.
    setLabelText(recordingHint_, qs(state.recordingHint.value_or("")));
    recordInfo_->setText(state.info.record);
}

void EditorView::renderSystemRow(const EditorViewState& state) {
    setLabelText(systemTitle_, qs(state.systemTitle));
    systemInfo_->setText(state.info.system);
    // When the item list changed, the system buttons are rebuilt from scratch rather than reused.
    if (rendered_ && rendered_->systemItems == state.systemItems) return;
    for (QPushButton* old : systemButtons_) {
        old->hide();
        systemLayout_->removeWidget(old);
        old->deleteLater();
    }
    systemButtons_.clear();
    const QColor text = palette().color(QPalette::ButtonText);
    for (const EditorSystemItem& item : state.systemItems) {
        QPushButton* control = button(qs(item.title), systemLayout_->parentWidget());
        control->setIcon(SymbolIcons::icon(item.symbolName, text));
        const EditorSystemKind kind = item.id;
        // The kind is copied into the lambda, so each button keeps adding its own item after the
        // state vector changes.
        connect(control, &QPushButton::clicked, this, [this, kind] { presenter_.addSystemItem(kind); });
        systemLayout_->insertWidget(systemLayout_->count() - 1, control, 0, Qt::AlignVCenter);
        systemButtons_.push_back(control);
    }
}

void EditorView::renderWindows(const EditorViewState& state) {
    setLabelText(windowsTitle_, qs(state.windowsTitle));
    windowsInfo_->setText(state.info.windows);
    accessibility_->setVisible(state.showsAccessibilityButton);
    windowsHint_->setVisible(state.windowsHint.has_value());
    if (state.windowsHint) setLabelText(windowsHint_, qs(*state.windowsHint));
    if (rendered_ && rendered_->windows == state.windows) return;
    // Rows are sized for the list less its 4-pixel margins on each side and a vertical scroll bar,
    // whether or not the bar shows, so titles never run under it.
    const int rowWidth = innerWidth - 8 - windowList_->verticalScrollBar()->sizeHint().width();
    for (std::size_t index = 0; index < state.windows.size(); ++index) {
        if (index >= windowRows_.size()) {
            auto* row = new WindowRow(windowList_->widget());
            // As with tiles, the row reads window() at click time and so adds the window it
            // currently shows.
            row->onClick = [this, row] { presenter_.addWindow(row->window().id); };
            row->onDragStart = [this, row] {
                // The 12,12 hot spot puts the cursor over the preview's window symbol, drawn from
                // x 4 to 22.
                startDrag(row, row->window().dragPayload, row->preview(), QPoint(12, 12));
            };
            rowLayout_->insertWidget(static_cast<int>(index), row);
            windowRows_.push_back(row);
        }
        static_cast<WindowRow*>(windowRows_[index])->setWindow(state.windows[index], rowWidth);
    }
    while (windowRows_.size() > state.windows.size()) {
        EditorItemButton* row = windowRows_.back();
        windowRows_.pop_back();
        row->hide();
        rowLayout_->removeWidget(row);
        // Surplus rows leave the layout now and are destroyed later, like surplus tiles.
        row->deleteLater();
    }
}

void EditorView::fitHeight() {
    // The window is as tall as its content at its fixed width.
    content_->invalidate();
    content_->activate();
    // Height-for-width is used when the layout offers it, since the word-wrapped error and hint
    // labels grow taller at the fixed width.
    const int height = content_->hasHeightForWidth() ? content_->heightForWidth(contentWidth)
                                                     : content_->sizeHint().height();
    setFixedSize(contentWidth, height);
}

void EditorView::startDrag(QWidget* source, const std::string& payload, const QPixmap& preview,
                           QPoint hotSpot) {
    auto* data = new QMimeData;
    data->setText(qs(payload));
    data->setData(QString::fromLatin1(EditorPresenter::dragMarkerMimeType),
                  QByteArray::fromStdString(presenter_.dragMarker()));
    auto* drag = new QDrag(source);
    // After setMimeData the drag owns the QMimeData.
    drag->setMimeData(data);
    drag->setPixmap(preview);
    drag->setHotSpot(hotSpot);
    // While dragDepth_ is above zero, stateChanged only sets renderPending_.
    ++dragDepth_;
    // exec runs a nested event loop until the drop or cancel, and Move is the default action.
    // Presenter notifications arriving meanwhile are deferred.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    --dragDepth_;
    // Freed through the event loop rather than waiting for source to be destroyed.
    drag->deleteLater();
    // The deferred render runs once the outermost drag has returned, so the state changed by the
    // drop is shown.
    if (dragDepth_ == 0 && renderPending_) {
        renderPending_ = false;
        render();
    }
}

bool EditorView::acceptsDrop(const QDropEvent& event) const {
    // Only drags that this window started: text dragged in from another application must not add, move
    // or delete buttons.
    const auto* source = qobject_cast<const QWidget*>(event.source());
    if (source == nullptr || source->window() != this) return false;
    const QMimeData* data = event.mimeData();
    // The marker part must also be present. Its content is not checked here; marker() passes it to
    // the presenter.
    return data != nullptr && data->hasText() &&
           data->hasFormat(QString::fromLatin1(EditorPresenter::dragMarkerMimeType));
}

std::string EditorView::marker(const QMimeData& data) const {
    // The raw bytes of the marker part, or an empty string when that format is absent.
    return data.data(QString::fromLatin1(EditorPresenter::dragMarkerMimeType)).toStdString();
}

void EditorView::setDropTarget(const std::string& cellId, bool targeted) {
    // Only the cell that holds the target can clear it, so leaving one cell after entering another
    // keeps the newer target. Every view's highlight is then reset from the result.
    if (targeted) {
        dropTargetId_ = cellId;
    } else if (dropTargetId_ == cellId) {
        dropTargetId_.reset();
    }
    for (const auto& row : cells_) {
        for (EditorCellView* cellView : row) {
            cellView->setDropTarget(dropTargetId_ && *dropTargetId_ == cellView->cell().id);
        }
    }
}

void EditorView::dragEnterEvent(QDragEnterEvent* event) {
    // Enter and move use the same test, so a drag from elsewhere is refused over the whole window.
    if (acceptsDrop(*event)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void EditorView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptsDrop(*event)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void EditorView::dropEvent(QDropEvent* event) {
    if (!acceptsDrop(*event)) {
        event->ignore();
        return;
    }
    // Drops that reach the window rather than an accepting cell are handed to dropOutside with
    // their payload and marker.
    event->acceptProposedAction();
    presenter_.dropOutside(event->mimeData()->text().toStdString(), marker(*event->mimeData()));
}

}  // namespace kovrel
