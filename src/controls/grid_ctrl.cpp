/*
 * Implements the grid as a QTableView over a private model: every row except the fixed one is a
 * table row, and the fixed row supplies the horizontal header's data. Cells live in rows_, indexed
 * with the fixed row included, so the model, delegate and header each add fixedRows_ to a view row
 * before calling back into the grid. Both the delegate's paint and the header's paintSection draw
 * through PaintCell, which resolves each cell's own settings against the fixed or non-fixed
 * defaults. Each change to the row or column count is wrapped in the model's begin/end calls so
 * the view's sections match rows_, while single-cell changes go through RedrawCell. Body row
 * heights are the vertical header's section sizes, the fixed row's height is GridHeader's, and
 * column widths are the horizontal header's section sizes.
 */
#include "controls/grid_ctrl.h"

#include <QAbstractTableModel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "controls/image_list.h"
#include "controls/skin_font.h"
#include "controls/text_layout.h"

namespace brevant {

namespace {

// Picks the slot of the two-element default arrays: 1 for the fixed row, 0 for every other row.
int FixedIndex(bool fixed) {
  return fixed ? 1 : 0;
}

// Centre wins over right, and left is the fallback; vertical placement applies only to single-line
// text, so multi-line text is always top-aligned. For example,
// kGridSingleLine|kGridVCenter|kGridRight gives AlignRight|AlignVCenter, while kGridVCenter
// without kGridSingleLine gives AlignLeft|AlignTop.
Qt::Alignment AlignmentOf(unsigned format) {
  Qt::Alignment alignment = Qt::AlignLeft;
  if (format & kGridCenter) {
    alignment = Qt::AlignHCenter;
  } else if (format & kGridRight) {
    alignment = Qt::AlignRight;
  }
  if ((format & kGridSingleLine) == 0) {
    alignment |= Qt::AlignTop;
  } else if (format & kGridVCenter) {
    alignment |= Qt::AlignVCenter;
  } else if (format & kGridBottom) {
    alignment |= Qt::AlignBottom;
  } else {
    alignment |= Qt::AlignTop;
  }
  return alignment;
}

// Shared by both scroll bars: 10-pixel bars with rounded handles over a transparent track, and
// zero-sized arrow buttons so only the handle shows.
const char kScrollBarStyle[] =
    "QScrollBar:vertical{width:10px;background:transparent;margin:2px 2px 2px 0}"
    "QScrollBar::handle:vertical{background:rgb(205,205,212);border-radius:4px;min-height:24px}"
    "QScrollBar::handle:vertical:hover{background:rgb(170,170,180)}"
    "QScrollBar:horizontal{height:10px;background:transparent;margin:0 2px 2px 2px}"
    "QScrollBar::handle:horizontal{background:rgb(205,205,212);border-radius:4px;min-width:24px}"
    "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0}"
    "QScrollBar::add-page,QScrollBar::sub-page{background:transparent}";

}  // namespace

// ---- model: the rows below the fixed one, and the fixed row as the header ----

class GridModel : public QAbstractTableModel {
 public:
  explicit GridModel(CGridCtrl* grid) : QAbstractTableModel(grid), grid_(grid) {}

  int rowCount(const QModelIndex& parent) const override {
    // A grid with a fixed row and 5 rows in rows_ reports 4 model rows; model row r is grid row r
    // + fixedRows_.
    return parent.isValid() ? 0 : grid_->RowCount() - grid_->fixedRows_;
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : grid_->columns_;
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Enabled but neither selectable nor editable, in line with the view's NoSelection and
    // NoEditTriggers.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    return CellData(index.row() + grid_->fixedRows_, index.column(), role);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Only the horizontal header has data, and only when a fixed row exists; section n is grid row
    // 0, column n.
    if (orientation != Qt::Horizontal || grid_->fixedRows_ == 0)
      return {};
    return CellData(0, section, role);
  }

  // Shared by body cells and header sections, so screen readers get the same text, font, colours
  // and alignment that PaintCell draws. Cells outside the grid yield an empty QVariant, and
  // DecorationRole is empty when there is no image list or no picture for the cell's index.
  QVariant CellData(int row, int col, int role) const {
    const CGridCtrl::Cell* cell = grid_->At(row, col);
    if (cell == nullptr)
      return {};
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return cell->text;
      case Qt::DecorationRole: {
        const QPixmap* image =
            grid_->images_ != nullptr ? grid_->images_->Image(cell->image) : nullptr;
        return image != nullptr ? QVariant(*image) : QVariant();
      }
      case Qt::FontRole:
        return grid_->FontOf(row, *cell);
      case Qt::ForegroundRole:
        return grid_->FgOf(row, *cell);
      case Qt::BackgroundRole:
        return grid_->BgOf(row, *cell);
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(AlignmentOf(grid_->FormatOf(row, *cell)));
      default:
        return {};
    }
  }

  using QAbstractTableModel::beginInsertRows;
  using QAbstractTableModel::beginRemoveRows;
  using QAbstractTableModel::beginResetModel;
  using QAbstractTableModel::endInsertRows;
  using QAbstractTableModel::endRemoveRows;
  using QAbstractTableModel::endResetModel;

 private:
  CGridCtrl* grid_;
};

// Bypasses style drawing entirely: every body cell is painted by PaintCell. The size hint is read
// back from the header section sizes, where column widths and row heights are stored.
class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(CGridCtrl* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    grid_->PaintCell(*painter, option.rect, index.row() + grid_->fixedRows_, index.column());
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return QSize(grid_->ColumnWidth(index.column()),
                 grid_->RowHeight(index.row() + grid_->fixedRows_));
  }

 private:
  CGridCtrl* grid_;
};

class GridHeader : public QHeaderView {
 public:
  // Sections are clickable so that clicks on fixed cells reach sectionClicked. Fixed resize mode
  // means widths change only through SetColumnWidth.
  explicit GridHeader(CGridCtrl* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setStretchLastSection(false);
    setMinimumSectionSize(1);
    setDefaultSectionSize(80);
  }

  void SetHeight(int height) {
    // Heights below 1 become 1. Fixing the height and calling updateGeometry makes layouts query
    // sizeHint again, which reports height_.
    height_ = std::max(1, height);
    setFixedHeight(height_);
    updateGeometry();
  }
  int Height() const { return height_; }

  QSize sizeHint() const override { return QSize(QHeaderView::sizeHint().width(), height_); }

 protected:
  // The whole damaged area is filled with the grid background first, so space past the last column
  // shows it. Then each visible section that meets the damage is drawn in visual order.
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), grid_->background_);
    for (int visual = 0; visual < count(); ++visual) {
      const int logical = logicalIndex(visual);
      if (isSectionHidden(logical))
        continue;
      const QRect rect(sectionViewportPosition(logical), 0, sectionSize(logical), height());
      if (rect.intersects(event->rect()))
        paintSection(&painter, rect, logical);
    }
  }

  // Draws the fixed cell, then, on the sort column only, a triangle inside SortMarkRect: apex up
  // when ascending, down when descending. It is filled in the cell's text colour, or the fixed
  // default when no cell exists.
  void paintSection(QPainter* painter, const QRect& rect, int logical) const override {
    grid_->PaintCell(*painter, rect, 0, logical);
    if (logical != grid_->sortColumn_)
      return;
    const CGridCtrl::Cell* cell = grid_->At(0, logical);
    const QRect mark = SortMarkRect(rect, grid_->margin_);
    QPolygonF triangle;
    if (grid_->ascending_) {
      // QRect's right() and bottom() are the last pixels inside the rectangle, so +1 makes the
      // triangle span the mark's full width and height.
      triangle << QPointF(mark.left(), mark.bottom() + 1)
               << QPointF(mark.right() + 1, mark.bottom() + 1)
               << QPointF(mark.left() + mark.width() / 2.0, mark.top());
    } else {
      triangle << QPointF(mark.left(), mark.top()) << QPointF(mark.right() + 1, mark.top())
               << QPointF(mark.left() + mark.width() / 2.0, mark.bottom() + 1);
    }
    // Saving and restoring keeps antialiasing, the empty pen and the brush from affecting later
    // sections drawn with the same painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(cell != nullptr ? grid_->FgOf(0, *cell) : grid_->defaultFg_[1]);
    painter->drawPolygon(triangle);
    painter->restore();
  }

 private:
  CGridCtrl* grid_;
  int height_ = 38;
};

// ---- the grid ----

CGridCtrl::CGridCtrl(QWidget* parent)
    : QTableView(parent), model_(new GridModel(this)), header_(new GridHeader(this)) {
  // Fixed cells default to weight 700 and body cells to normal weight, both at height 15.
  defaultFont_[FixedIndex(true)] = SkinFont(QString(), 15, 700);
  defaultFont_[FixedIndex(false)] = SkinFont(QString(), 15);
  defaultFg_[FixedIndex(true)] = QColor(68, 68, 79);
  defaultBg_[FixedIndex(true)] = QColor(247, 248, 250);
  defaultFg_[FixedIndex(false)] = QColor(0, 0, 0);
  defaultBg_[FixedIndex(false)] = QColor(255, 255, 255);

  // The header is installed before setModel, so it is attached to the model when setModel runs. It
  // stays hidden until SetFixedRowCount adds a fixed row.
  setHorizontalHeader(header_);
  header_->SetHeight(38);
  header_->hide();
  setModel(model_);
  setItemDelegate(new GridDelegate(this));
  // The vertical header is never shown, but its sections still hold every body row's height; Fixed
  // mode keeps users from resizing them.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
  setShowGrid(false);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
  horizontalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
  ApplyPalette();

  // View clicks arrive as model rows and are shifted back to grid rows. Header clicks are always
  // reported as row 0.
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    emit CellClicked(index.row() + fixedRows_, index.column());
  });
  connect(header_, &QHeaderView::sectionClicked, this,
          [this](int section) { emit CellClicked(0, section); });
}

CGridCtrl::~CGridCtrl() = default;

// Returns null for any negative or out-of-range index; every cell accessor relies on that null to
// reject the call.
CGridCtrl::Cell* CGridCtrl::At(int row, int col) {
  if (row < 0 || col < 0 || row >= RowCount() || col >= columns_)
    return nullptr;
  return &rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

const CGridCtrl::Cell* CGridCtrl::At(int row, int col) const {
  // Reuses the non-const lookup; it only returns a pointer and changes nothing.
  return const_cast<CGridCtrl*>(this)->At(row, col);
}

unsigned CGridCtrl::FormatOf(int row, const Cell& cell) const {
  // Format and font overrides are optionals, so any value that was set, even one equal to the
  // default, stays fixed when the defaults change later.
  return cell.format ? *cell.format : defaultFormat_[FixedIndex(IsFixed(row))];
}

const QFont& CGridCtrl::FontOf(int row, const Cell& cell) const {
  return cell.font ? *cell.font : defaultFont_[FixedIndex(IsFixed(row))];
}

QColor CGridCtrl::FgOf(int row, const Cell& cell) const {
  // An invalid QColor means "not set", so storing an invalid colour falls back to the default
  // again.
  return cell.fg.isValid() ? cell.fg : defaultFg_[FixedIndex(IsFixed(row))];
}

QColor CGridCtrl::BgOf(int row, const Cell& cell) const {
  return cell.bg.isValid() ? cell.bg : defaultBg_[FixedIndex(IsFixed(row))];
}

// Base and Window both take background_, so areas that no cell paints show the grid background.
void CGridCtrl::ApplyPalette() {
  QPalette p = palette();
  p.setColor(QPalette::Base, background_);
  p.setColor(QPalette::Window, background_);
  setPalette(p);
  viewport()->update();
  header_->viewport()->update();
}

// -- shape --

void CGridCtrl::SetFixedRowCount(int rows) {
  // Any count is clamped to 0 or 1, so 3 becomes 1. The model is reset because every model row
  // index shifts by one; existing row 0 becomes, or stops being, the header. An empty grid gains
  // one empty row to serve as the fixed row.
  rows = std::clamp(rows, 0, 1);
  if (rows == fixedRows_)
    return;
  model_->beginResetModel();
  fixedRows_ = rows;
  if (RowCount() < fixedRows_)
    rows_.resize(static_cast<std::size_t>(fixedRows_),
                 std::vector<Cell>(static_cast<std::size_t>(columns_)));
  model_->endResetModel();
  header_->setVisible(fixedRows_ > 0);
}

void CGridCtrl::SetColumnCount(int columns) {
  // Negative counts become 0. New cells start empty, with image -1 and no overrides. After the
  // reset only the added columns get defaultColumnWidth_; existing columns keep their widths.
  columns = std::max(0, columns);
  if (columns == columns_)
    return;
  model_->beginResetModel();
  const int old = columns_;
  columns_ = columns;
  for (auto& row : rows_)
    row.resize(static_cast<std::size_t>(columns_));
  model_->endResetModel();
  for (int col = old; col < columns_; ++col)
    header_->resizeSection(col, defaultColumnWidth_);
}

void CGridCtrl::SetRowCount(int rows) {
  // The count never drops below fixedRows_, so the fixed row cannot be cut off. With a fixed row,
  // growing from 3 to 5 inserts model rows 2 to 3, and shrinking from 5 to 2 removes model rows 1
  // to 3.
  rows = std::max(rows, fixedRows_);
  const int old = RowCount();
  if (rows == old)
    return;
  if (rows > old) {
    model_->beginInsertRows(QModelIndex(), old - fixedRows_, rows - fixedRows_ - 1);
    rows_.resize(static_cast<std::size_t>(rows),
                 std::vector<Cell>(static_cast<std::size_t>(columns_)));
    model_->endInsertRows();
  } else {
    model_->beginRemoveRows(QModelIndex(), rows - fixedRows_, old - fixedRows_ - 1);
    rows_.resize(static_cast<std::size_t>(rows));
    model_->endRemoveRows();
  }
}

int CGridCtrl::InsertRow(const QString& firstCellText, int before) {
  if (RowCount() < fixedRows_)
    SetRowCount(fixedRows_);
  // A negative or too-large `before` appends; a position inside the fixed row moves to the first
  // body row. With one fixed row and 4 rows, before=0 gives 1 and before=-1 gives 4. The text is
  // stored only when at least one column exists.
  int row = before < 0 || before > RowCount() ? RowCount() : before;
  if (row < fixedRows_)
    row = fixedRows_;
  model_->beginInsertRows(QModelIndex(), row - fixedRows_, row - fixedRows_);
  rows_.insert(rows_.begin() + row, std::vector<Cell>(static_cast<std::size_t>(columns_)));
  if (columns_ > 0)
    rows_[static_cast<std::size_t>(row)][0].text = firstCellText;
  model_->endInsertRows();
  return row;
}

bool CGridCtrl::DeleteRow(int row) {
  // Rejects the fixed row and any index past the end.
  if (row < fixedRows_ || row >= RowCount())
    return false;
  model_->beginRemoveRows(QModelIndex(), row - fixedRows_, row - fixedRows_);
  rows_.erase(rows_.begin() + row);
  model_->endRemoveRows();
  return true;
}

void CGridCtrl::DeleteNonFixedRows() {
  SetRowCount(fixedRows_);
}

void CGridCtrl::SetColumnWidth(int col, int width) {
  if (col < 0 || col >= columns_)
    return;
  // Out-of-range columns are ignored and negative widths become 0. The width lives only as the
  // header section size, which ColumnWidth reads back.
  header_->resizeSection(col, std::max(0, width));
}

int CGridCtrl::ColumnWidth(int col) const {
  return col >= 0 && col < columns_ ? header_->sectionSize(col) : 0;
}

void CGridCtrl::SetRowHeight(int row, int height) {
  // Heights below 1 become 1. A fixed row sets the header height, and updateGeometries then moves
  // the viewport below the new header. A body row sets vertical header section row - fixedRows_.
  height = std::max(1, height);
  if (IsFixed(row)) {
    header_->SetHeight(height);
    updateGeometries();
    return;
  }
  if (row < 0 || row >= RowCount())
    return;
  if (verticalHeader()->sectionSize(row - fixedRows_) != height)
    verticalHeader()->resizeSection(row - fixedRows_, height);
}

int CGridCtrl::RowHeight(int row) const {
  if (IsFixed(row))
    return header_->Height();
  if (row < 0 || row >= RowCount())
    return 0;
  return verticalHeader()->sectionSize(row - fixedRows_);
}

void CGridCtrl::SetDefaultRowHeight(int height) {
  // Heights below 1 become 1; the value becomes the vertical header's default section size.
  defaultRowHeight_ = std::max(1, height);
  verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
}

// -- cells --

bool CGridCtrl::SetItemText(int row, int col, const QString& text) {
  Cell* cell = At(row, col);
  if (cell == nullptr)
    return false;
  // Redraws only when the text actually changes, but still reports success for an unchanged text.
  if (cell->text != text) {
    cell->text = text;
    RedrawCell(row, col);
  }
  return true;
}

QString CGridCtrl::ItemText(int row, int col) const {
  const Cell* cell = At(row, col);
  return cell != nullptr ? cell->text : QString();
}

bool CGridCtrl::SetItemFormat(int row, int col, unsigned format) {
  Cell* cell = At(row, col);
  if (cell == nullptr)
    return false;
  cell->format = format;
  RedrawCell(row, col);
  return true;
}

unsigned CGridCtrl::ItemFormat(int row, int col) const {
  const Cell* cell = At(row, col);
  // A missing cell yields the default for its row kind, whereas the colour getters return an
  // invalid QColor for one.
  return cell != nullptr ? FormatOf(row, *cell) : defaultFormat_[FixedIndex(IsFixed(row))];
}

bool CGridCtrl::SetItemFont(int row, int col, const QFont& font) {
  Cell* cell = At(row, col);
  if (cell == nullptr)
    return false;
  cell->font = font;
  RedrawCell(row, col);
  return true;
}

QFont CGridCtrl::ItemFont(int row, int col) const {
  const Cell* cell = At(row, col);
  return cell != nullptr ? FontOf(row, *cell) : defaultFont_[FixedIndex(IsFixed(row))];
}

bool CGridCtrl::SetItemFgColour(int row, int col, const QColor& color) {
  Cell* cell = At(row, col);
  if (cell == nullptr)
    return false;
  cell->fg = color;
  RedrawCell(row, col);
  return true;
}

QColor CGridCtrl::ItemFgColour(int row, int col) const {
  const Cell* cell = At(row, col);
  return cell != nullptr ? FgOf(row, *cell) : QColor();
}

bool CGridCtrl::SetItemBkColour(int row, int col, const QColor& color) {
  Cell* cell = At(row, col);
  if (cell == nullptr)
    return false;
  cell->bg = color;
  RedrawCell(row, col);
  return true;
}

QColor CGridCtrl::ItemBkColour(int row, int col) const {
  const Cell* cell = At(row, col);
  return cell != nullptr ? BgOf(row, *cell) : QColor();
}

bool CGridCtrl::SetItemImage(int row, int col, int image) {
  Cell* cell = At(row, col);
  if (cell == nullptr)
    return false;
  if (cell->image != image) {
    // Any negative index is stored as -1, meaning no picture.
    cell->image = image < 0 ? -1 : image;
    RedrawCell(row, col);
  }
  return true;
}

int CGridCtrl::ItemImage(int row, int col) const {
  const Cell* cell = At(row, col);
  return cell != nullptr ? cell->image : -1;
}

void CGridCtrl::SetDefaultCellFormat(bool fixed, unsigned format) {
  // Each cell without its own setting depends on these defaults, so the whole grid is repainted.
  defaultFormat_[FixedIndex(fixed)] = format;
  Refresh();
}

void CGridCtrl::SetDefaultCellFont(bool fixed, const QFont& font) {
  defaultFont_[FixedIndex(fixed)] = font;
  Refresh();
}

void CGridCtrl::SetDefaultCellColors(bool fixed, const QColor& text, const QColor& background) {
  defaultFg_[FixedIndex(fixed)] = text;
  defaultBg_[FixedIndex(fixed)] = background;
  Refresh();
}

// -- the control --

void CGridCtrl::SetImageList(const CImageList* images) {
  // Only the pointer is kept; a full repaint then draws pictures from the new list.
  images_ = images;
  Refresh();
}

void CGridCtrl::SetGridBkColor(const QColor& color) {
  background_ = color;
  ApplyPalette();
}

void CGridCtrl::SetGridLineColor(const QColor& color) {
  lineColor_ = color;
  Refresh();
}

void CGridCtrl::SetGridLines(GridLines lines) {
  lines_ = lines;
  Refresh();
}

void CGridCtrl::SetCellMargin(int margin) {
  margin_ = std::max(0, margin);
  Refresh();
}

void CGridCtrl::SetSortColumn(int col) {
  // Repaints the old and new fixed cells so the mark moves; RedrawCell ignores -1 because At
  // returns null for it. Without a fixed row no mark is drawn, so nothing is repainted.
  if (sortColumn_ == col)
    return;
  const int old = sortColumn_;
  sortColumn_ = col;
  if (fixedRows_ > 0) {
    RedrawCell(0, old);
    RedrawCell(0, col);
  }
}

void CGridCtrl::SetSortAscending(bool ascending) {
  ascending_ = ascending;
  if (fixedRows_ > 0)
    RedrawCell(0, sortColumn_);
}

// -- geometry --

CellId CGridCtrl::CellAt(const QPoint& point) const {
  // The header is tested first; its hits always map to row 0.
  if (fixedRows_ > 0 && header_->isVisible() && header_->geometry().contains(point)) {
    const int col = header_->logicalIndexAt(point.x() - header_->x());
    return col >= 0 ? CellId{0, col} : CellId{};
  }
  if (!viewport()->geometry().contains(point))
    return {};
  // Converts to viewport coordinates. rowAt and columnAt return -1 past the last row or column,
  // and the model row is turned back into a grid row.
  const QPoint inside = point - viewport()->pos();
  const int row = rowAt(inside.y());
  const int col = columnAt(inside.x());
  if (row < 0 || col < 0)
    return {};
  return {row + fixedRows_, col};
}

QRect CGridCtrl::CellRect(int row, int col) const {
  if (At(row, col) == nullptr)
    return {};
  if (IsFixed(row)) {
    // Fixed cells span the header's full height at the section's scrolled position, shifted into
    // grid coordinates by the header's position.
    return QRect(header_->x() + header_->sectionViewportPosition(col), header_->y(),
                 header_->sectionSize(col), header_->height());
  }
  // visualRect is relative to the viewport and still gives a rectangle for scrolled-out cells, so
  // only the shift into grid coordinates is needed.
  const QRect rect = visualRect(model_->index(row - fixedRows_, col));
  return rect.translated(viewport()->pos());
}

void CGridCtrl::RedrawCell(int row, int col) {
  if (At(row, col) == nullptr)
    return;
  if (IsFixed(row)) {
    // The fixed cell's header area is repainted directly, and headerDataChanged tells item-model
    // clients that its data changed.
    header_->viewport()->update(header_->sectionViewportPosition(col), 0, header_->sectionSize(col),
                                header_->height());
    emit model_->headerDataChanged(Qt::Horizontal, col, col);
    return;
  }
  const QModelIndex index = model_->index(row - fixedRows_, col);
  emit model_->dataChanged(index, index);
}

void CGridCtrl::Refresh() {
  viewport()->update();
  header_->viewport()->update();
}

// -- drawing --

void CGridCtrl::PaintCell(QPainter& painter, const QRect& rect, int row, int col) const {
  // Lines take the last pixel column or row of the cell, so the content area shrinks by one to
  // keep the fill off them. For example, an 80-wide cell with vertical lines fills x 0 to 78 and
  // draws its line at x 79.
  const bool right = lines_ == GridLines::Both || lines_ == GridLines::Vertical;
  const bool below = lines_ == GridLines::Both || lines_ == GridLines::Horizontal;
  QRect content = rect;
  if (right)
    content.setRight(rect.right() - 1);
  if (below)
    content.setBottom(rect.bottom() - 1);
  const Cell* cell = At(row, col);
  // Areas without a cell get only the grid background, with no lines.
  if (cell == nullptr) {
    painter.fillRect(rect, background_);
    return;
  }
  painter.fillRect(content, BgOf(row, *cell));
  const QPixmap* image = images_ != nullptr ? images_->Image(cell->image) : nullptr;
  const unsigned format = FormatOf(row, *cell);
  // LayoutCell splits the content area into the picture's place and the text's place, according to
  // the format and the margin.
  const CellLayout layout =
      LayoutCell(content, image != nullptr ? image->size() : QSize(), format, margin_);
  if (image != nullptr)
    painter.drawPixmap(layout.image.topLeft(), *image);
  // Skips drawing when there is no text or when the picture and margins leave no width.
  if (!cell->text.isEmpty() && layout.text.width() > 0) {
    const QFont& font = FontOf(row, *cell);
    painter.setFont(font);
    painter.setPen(FgOf(row, *cell));
    int flags = static_cast<int>(AlignmentOf(format));
    QString text = cell->text;
    // Single-line text gets an ellipsis only with kGridEndEllipsis; multi-line text wraps only
    // with kGridWordBreak.
    if (format & kGridSingleLine) {
      flags |= Qt::TextSingleLine;
      if (format & kGridEndEllipsis)
        text = ElideText(text, layout.text.width(), QFontMetricsF(font));
    } else if (format & kGridWordBreak) {
      flags |= Qt::TextWordWrap;
    }
    painter.drawText(layout.text, flags, text);
  }
  // Each cell draws only its own right and bottom edges, so neighbouring cells never draw a shared
  // line twice, and the grid's outer left and top edges get no line.
  if (right || below) {
    painter.setPen(lineColor_);
    if (right)
      painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    if (below)
      painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
  }
}

}  // namespace brevant
