/*
 * Builds the rules panel from Qt widgets and keeps it in step with the editor state it owns. User
 * input runs one loop: a widget signal calls change, which applies an operation to `editor_` and
 * then refreshes the whole panel from it, including newly built rule rows. The refresh writes to
 * the input widgets with their signals blocked, so loading values does not count as input and
 * start the loop again. Menus carry enum values as item data, because separators make item indexes
 * unreliable. The constructor fills the menus first, connects the signals next and refreshes last.
 */
#include "editor/tables/TableHighlightEditorForm.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace zav {

namespace {

using TableHighlight::Color;

DrawingAppearance appearanceOf(const QPalette& colors)
{
    // Lightness runs from 0 to 255, so the midpoint decides: a white Base (255) is light, a black
    // one (0) is dark.
    return colors.color(QPalette::Base).lightness() < 128 ? DrawingAppearance::dark : DrawingAppearance::light;
}

QColor paletteColor(const TableHighlightPalette& palette, Color color, const QPalette& colors)
{
    return palette.color(color).resolved(appearanceOf(colors));
}

QFont headline(QFont font)
{
    font.setBold(true);
    return font;
}

QFont monospaced()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

void setTextKeepingCursor(QLineEdit* field, const QString& text)
{
    // setText moves the cursor to the end. While the user types, the draft already holds the
    // field's text, so skipping equal text leaves the cursor where it is, for example in the
    // middle of a word.
    if (field->text() != text) {
        const QSignalBlocker quiet(field);
        field->setText(text);
    }
}

void selectData(QComboBox* menu, int value)
{
    const QSignalBlocker quiet(menu);
    // Looked up by item data. A value without an item gives -1, which leaves the menu with nothing
    // selected; the blocker keeps the change from being taken for the user's choice.
    menu->setCurrentIndex(menu->findData(value));
}

} // namespace

// ---- Switch -----------------------------------------------------------------------------------

TableHighlightEditorForm::Switch::Switch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize TableHighlightEditorForm::Switch::sizeHint() const
{
    // Text, a gap of 6 and a track of 26: a text 50 wide asks for 82. paintEvent lays out from the
    // right edge with the same numbers, so change both together.
    return {fontMetrics().horizontalAdvance(text()) + 6 + 26, 16};
}

void TableHighlightEditorForm::Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(width() - 26, (height() - 14) / 2.0, 26, 14);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(0, 0, track.left() - 6, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    QPainterPath path;
    path.addRoundedRect(track, 7, 7);
    painter.fillPath(path, isChecked() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
    // The 12 wide knob keeps a margin of 1 inside the track. With a width of 82 the track spans 56
    // to 82, so the knob starts at 82 - 13 = 69 when on and at 57 when off.
    const double knobX = isChecked() ? track.right() - 13 : track.left() + 1;
    QPainterPath knob;
    knob.addEllipse(QRectF(knobX, track.top() + 1, 12, 12));
    painter.fillPath(knob, Qt::white);
}

// ---- Rule row ---------------------------------------------------------------------------------

TableHighlightEditorForm::RuleRow::RuleRow(TableHighlightEditorForm* form, std::size_t index)
    : index(index)
    , form_(form)
{
    const TableHighlightEditor& editor = form->editor_;
    const TableHighlight::Rule& rule = editor.rules[index];
    isEdited = editor.editing == index;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);

    auto* swatch = new QLabel(this);
    swatch->setPixmap(ruleSwatch(rule, editor.palette, palette()));
    row->addWidget(swatch);

    text = new QLabel(this);
    QFont font = monospaced();
    // One point smaller, but not below 8. A font sized in pixels reports -1 points, which also
    // ends up at 8.
    font.setPointSizeF(std::max(font.pointSizeF() - 1, 8.0));
    text->setFont(font);
    const QString full = TableHighlightEditor::ruleText(rule);
    // The label shows at most 200 pixels of the rule, cut in the middle so that its start and end
    // stay readable; the tooltip has the full text.
    text->setText(QFontMetrics(font).elidedText(full, Qt::ElideMiddle, 200));
    text->setToolTip(full);
    row->addWidget(text, 1);

    const auto makeButton = [this, row](const QString& tip) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        return button;
    };
    earlier = makeButton(tr("Apply earlier"));
    earlier->setArrowType(Qt::UpArrow);
    earlier->setEnabled(editor.canMove(index, -1));
    later = makeButton(tr("Apply later"));
    later->setArrowType(Qt::DownArrow);
    later->setEnabled(editor.canMove(index, +1));
    remove = makeButton(tr("Delete rule"));
    remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    if (remove->icon().isNull())
        remove->setText(QStringLiteral("\u2715"));

    // The operations capture the rule's index by value and the connection uses the form as
    // context, since the row is on its way out once change has rebuilt the list.
    const auto onClick = [form](QToolButton* button, std::function<void(TableHighlightEditor&)> operation) {
        connect(button, &QToolButton::clicked, form, [form, operation] { form->change(operation); });
    };
    onClick(earlier, [index](TableHighlightEditor& e) { e.moveRule(index, -1); });
    onClick(later, [index](TableHighlightEditor& e) { e.moveRule(index, +1); });
    onClick(remove, [index](TableHighlightEditor& e) { e.deleteRule(index); });
}

void TableHighlightEditorForm::RuleRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const std::size_t i = index;
        form_->change([i](TableHighlightEditor& e) { e.editRule(i); });
        return;
    }
    QFrame::mousePressEvent(event);
}

void TableHighlightEditorForm::RuleRow::paintEvent(QPaintEvent*)
{
    if (!isEdited)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.15f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(path, fill);
}

// ---- Swatches ---------------------------------------------------------------------------------

QPixmap TableHighlightEditorForm::swatchImage(Color color, const TableHighlightPalette& palette, const QPalette& colors)
{
    QPixmap image(14, 10);
    image.fill(colors.color(QPalette::Base));
    QPainter painter(&image);
    painter.fillRect(image.rect(), paletteColor(palette, color, colors));
    painter.setPen(QPen(colors.color(QPalette::Mid), 1));
    painter.drawRect(QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    return image;
}

QPixmap TableHighlightEditorForm::ruleSwatch(
    const TableHighlight::Rule& rule, const TableHighlightPalette& palette, const QPalette& colors)
{
    QPixmap image(22, 14);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(image.rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, 3, 3);
    if (const auto* highlight = std::get_if<TableHighlight::Rule::Highlight>(&rule.kind)) {
        painter.fillPath(shape, paletteColor(palette, highlight->color, colors));
    } else {
        // A rule is either a highlight or a scale; std::get would throw for a third kind, so a new
        // one needs a branch here.
        const auto& scale = std::get<TableHighlight::Rule::Scale>(rule.kind);
        QLinearGradient gradient(bounds.topLeft(), bounds.topRight());
        for (std::size_t i = 0; i < scale.colors.size(); ++i) {
            // Spreads the colours evenly over 0 to 1: two sit at 0 and 1, three at 0, 0.5 and 1. A
            // single colour goes to 0, which avoids dividing 0 by 0.
            const double at = scale.colors.size() > 1 ? double(i) / double(scale.colors.size() - 1) : 0;
            gradient.setColorAt(at, paletteColor(palette, scale.colors[i], colors));
        }
        painter.fillPath(shape, gradient);
    }
    QPainterPath inner;
    // Moving the outline in by half a pixel centres the 1 pixel pen on the edge pixels; otherwise
    // half of it would fall outside the image. The radius shrinks from 3 to 2.5 to stay parallel
    // to the filled shape.
    inner.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    painter.setPen(QPen(colors.color(QPalette::Mid), 1));
    painter.drawPath(inner);
    return image;
}

// ---- Form -------------------------------------------------------------------------------------

TableHighlightEditorForm::TableHighlightEditorForm(TableHighlightEditor editor, QWidget* parent)
    : QWidget(parent)
    , editor_(std::move(editor))
{
    setFixedWidth(width);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);

    auto* header = new QHBoxLayout;
    title = new QLabel(this);
    title->setFont(headline(font()));
    header->addWidget(title);
    header->addStretch(1);
    showAll = new Switch(this);
    showAll->setText(tr("Show All"));
    showAll->setAccessibleName(tr("Show All"));
    header->addWidget(showAll);
    root->addLayout(header);

    auto* list = new QWidget(this);
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    root->addWidget(list);
    emptyList = new QLabel(TableHighlightEditor::emptyListText(), this);
    emptyList->setWordWrap(true);
    emptyList->setForegroundRole(QPalette::PlaceholderText);
    root->addWidget(emptyList);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    root->addWidget(divider);

    formTitle = new QLabel(this);
    formTitle->setFont(headline(font()));
    root->addWidget(formTitle);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const auto addLabel = [&](const QString& text, int row) {
        auto* label = new QLabel(text, this);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    addLabel(tr("Cells"), 0);
    area = new QLineEdit(this);
    area->setPlaceholderText(QStringLiteral("B2:B"));
    area->setFont(monospaced());
    grid->addWidget(area, 0, 1);

    addLabel(tr("When"), 1);
    test = new QComboBox(this);
    test->setAccessibleName(tr("When"));
    for (const TableHighlightDraft::Test t : TableHighlightDraft::allTests()) {
        // Separators go between groups, so not before the first item. They take up item indexes,
        // hence the test travels as item data.
        if (TableHighlightDraft::startsGroup(t) && test->count() > 0)
            test->insertSeparator(test->count());
        test->addItem(TableHighlightDraft::title(t), static_cast<int>(t));
    }
    grid->addWidget(test, 1, 1, Qt::AlignLeft);

    valueLabel = addLabel(QString(), 2);
    valueRow_ = new QWidget(this);
    auto* values = new QHBoxLayout(valueRow_);
    values->setContentsMargins(0, 0, 0, 0);
    first = new QLineEdit(valueRow_);
    andLabel = new QLabel(tr("and"), valueRow_);
    second = new QLineEdit(valueRow_);
    values->addWidget(first);
    values->addWidget(andLabel);
    values->addWidget(second);
    grid->addWidget(valueRow_, 2, 1);

    colorLabel = addLabel(QString(), 3);
    auto* colorRow = new QWidget(this);
    auto* colors = new QHBoxLayout(colorRow);
    colors->setContentsMargins(0, 0, 0, 0);
    color = makeColorMenu(false);
    color->setAccessibleName(tr("Color"));
    colors->addWidget(color);
    scaleRow_ = new QWidget(colorRow);
    auto* scale = new QHBoxLayout(scaleRow_);
    scale->setContentsMargins(0, 0, 0, 0);
    low = makeColorMenu(false);
    low->setAccessibleName(tr("Color"));
    middle = makeColorMenu(true);
    middle->setAccessibleName(tr("Middle"));
    high = makeColorMenu(false);
    high->setAccessibleName(tr("Color"));
    for (QComboBox* menu : {low, middle, high})
        scale->addWidget(menu);
    colors->addWidget(scaleRow_);
    colors->addStretch(1);
    grid->addWidget(colorRow, 3, 1);
    root->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    newRule = new QPushButton(tr("New Rule"), this);
    // In a dialog, an auto-default button takes Return when focused, which would start a new rule
    // in place of committing.
    newRule->setAutoDefault(false);
    buttons->addWidget(newRule);
    buttons->addStretch(1);
    commit = new QPushButton(this);
    // Outside a QDialog this does not make Return press the button, so keyPressEvent clicks it
    // itself.
    commit->setDefault(true);
    buttons->addWidget(commit);
    root->addLayout(buttons);

    // Connected after the menus are filled: adding the first item makes a combo box select it, and
    // that signal would overwrite the draft's choice.
    connect(showAll, &QAbstractButton::toggled, this, [this](bool on) {
        change([on](TableHighlightEditor& e) { e.showsAll = on; });
    });
    // textEdited fires for typing but not for setText. Capturing `text` by reference works because
    // change runs the operation before it returns.
    connect(area, &QLineEdit::textEdited, this, [this](const QString& text) {
        change([&text](TableHighlightEditor& e) { e.draft.area = text; });
    });
    connect(first, &QLineEdit::textEdited, this, [this](const QString& text) {
        change([&text](TableHighlightEditor& e) { e.draft.first = text; });
    });
    connect(second, &QLineEdit::textEdited, this, [this](const QString& text) {
        change([&text](TableHighlightEditor& e) { e.draft.second = text; });
    });
    connect(test, &QComboBox::currentIndexChanged, this, [this] {
        const auto chosen = static_cast<TableHighlightDraft::Test>(test->currentData().toInt());
        change([chosen](TableHighlightEditor& e) { e.draft.test = chosen; });
    });
    const auto colorAt = [](QComboBox* menu) { return static_cast<Color>(menu->currentData().toInt()); };
    connect(color, &QComboBox::currentIndexChanged, this, [this, colorAt] {
        change([c = colorAt(color)](TableHighlightEditor& e) { e.draft.color = c; });
    });
    connect(low, &QComboBox::currentIndexChanged, this, [this, colorAt] {
        change([c = colorAt(low)](TableHighlightEditor& e) { e.draft.low = c; });
    });
    connect(high, &QComboBox::currentIndexChanged, this, [this, colorAt] {
        change([c = colorAt(high)](TableHighlightEditor& e) { e.draft.high = c; });
    });
    connect(middle, &QComboBox::currentIndexChanged, this, [this, colorAt] {
        // The No Middle item carries -1. It is tested before colorAt, so that a number that is no
        // colour is not cast to one.
        const std::optional<Color> c
            = middle->currentData().toInt() < 0 ? std::nullopt : std::optional<Color>(colorAt(middle));
        change([c](TableHighlightEditor& e) { e.draft.middle = c; });
    });
    connect(newRule, &QPushButton::clicked, this,
        [this] { change([](TableHighlightEditor& e) { e.startNewRule(); }); });
    connect(commit, &QPushButton::clicked, this, [this] { change([](TableHighlightEditor& e) { e.commitDraft(); }); });
    refresh();
}

QComboBox* TableHighlightEditorForm::makeColorMenu(bool withNone)
{
    auto* menu = new QComboBox(this);
    menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (withNone) {
        // -1 must stay different from all colour values: loadDraft selects this item by it, and
        // the handler reads a negative number as no middle colour.
        menu->addItem(tr("No Middle"), -1);
        menu->insertSeparator(1);
    }
    for (const Color c : TableHighlight::allColors)
        menu->addItem(QIcon(swatchImage(c, editor_.palette, palette())), TableHighlightEditor::colorName(c),
            static_cast<int>(c));
    menu->setIconSize(QSize(14, 10));
    return menu;
}

// Changes to `editor_` after construction pass through here, so the widgets cannot drift from the
// state. The operation must finish first, as refresh reads rows, texts and enabled states from
// what it leaves behind. The template can be defined in this file because its callers are here
// too.
template <typename Operation>
void TableHighlightEditorForm::change(Operation operation)
{
    operation(editor_);
    refresh();
}

void TableHighlightEditorForm::keyPressEvent(QKeyEvent* event)
{
    // The commit button is the panel's default button: Return commits a valid draft.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (commit->isEnabled())
            commit->click();
        // Accepted even when the draft is invalid, so that Return does not travel on to a parent,
        // where a surrounding dialog would act on it.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TableHighlightEditorForm::refresh()
{
    title->setText(editor_.rulesTitle());
    showAll->setVisible(editor_.offersShowAll());
    {
        // When the value differs, setChecked emits toggled, which would call change and so refresh
        // again from inside this refresh.
        const QSignalBlocker quiet(showAll);
        showAll->setChecked(editor_.showsAll);
    }
    rebuildRules();
    formTitle->setText(editor_.formTitle());
    loadDraft();
    newRule->setVisible(editor_.editing.has_value());
    commit->setText(editor_.commitTitle());
    commit->setEnabled(editor_.canCommit());
    // Last, because the rows and controls shown or hidden above decide the height.
    adjustSize();
}

void TableHighlightEditorForm::rebuildRules()
{
    // A row may be rebuilding the list from inside its own button's click.
    for (RuleRow* row : rows) {
        // deleteLater waits for the event loop, so the row is hidden now to free its place in the
        // layout for the new rows.
        row->hide();
        row->deleteLater();
    }
    rows.clear();
    // Each row keeps its index into the full list, which holds until the next change; that change
    // replaces the rows.
    for (const std::size_t i : editor_.visibleRuleIndices()) {
        auto* row = new RuleRow(this, i);
        list_->addWidget(row);
        rows.push_back(row);
    }
    emptyList->setVisible(rows.empty());
}

void TableHighlightEditorForm::loadDraft()
{
    using Test = TableHighlightDraft::Test;
    const TableHighlightDraft& draft = editor_.draft;
    setTextKeepingCursor(area, draft.area);
    selectData(test, static_cast<int>(draft.test));
    // Hiding the row does not clear the values: `draft.first` and `draft.second` survive a switch
    // to a test without them and return with a test that uses them.
    const bool takesValue = TableHighlightEditor::takesValue(draft.test);
    valueLabel->setVisible(takesValue);
    valueRow_->setVisible(takesValue);
    valueLabel->setText(TableHighlightEditor::valueLabel(draft.test));
    first->setPlaceholderText(TableHighlightEditor::valuePlaceholder(draft.test));
    first->setFont(draft.test == Test::formula ? monospaced() : font());
    setTextKeepingCursor(first, draft.first);
    const bool between = draft.test == Test::between;
    andLabel->setVisible(between);
    second->setVisible(between);
    setTextKeepingCursor(second, draft.second);

    const bool scale = draft.test == Test::scale;
    colorLabel->setText(scale ? tr("Colors") : tr("Color"));
    color->setVisible(!scale);
    scaleRow_->setVisible(scale);
    selectData(color, static_cast<int>(draft.color));
    selectData(low, static_cast<int>(draft.low));
    selectData(middle, draft.middle ? static_cast<int>(*draft.middle) : -1);
    selectData(high, static_cast<int>(draft.high));
}

} // namespace zav
