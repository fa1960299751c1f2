#pragma once

#include <QWidget>

#include <functional>

namespace zav {

// The small grid of squares from which a table size is picked by pointing: the squares from the
// top-left corner to the one under the pointer light up, a label below reads the size, and
// releasing the button picks it. Sizes count the header row. Main thread only.
class TableGridPicker : public QWidget {
    Q_OBJECT
public:
    struct Size {
        qint64 rows = 1;
        qint64 columns = 1;
        friend bool operator==(const Size&, const Size&) = default;
    };

    static constexpr int rows = 8;
    static constexpr int columns = 10;
    static constexpr double square = 15;
    static constexpr double pitch = 18;
    static constexpr double margin = 10;
    static constexpr double labelHeight = 20;

    TableGridPicker();

    // Called with (rows, columns) when a size is picked.
    std::function<void(qint64, qint64)> onPick;
    // The lit size; the owner may preset one larger than the grid, which the label shows as it is.
    Size selection;

    // The size under a point: gaps belong to the square before them, points before the grid to
    // the first row or column, points beyond it (the label band too) to the last.
    static Size sizeAt(QPointF point);
    QString label() const;
    QRectF squareRect(int row, int column) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateSelection(QPointF point);
};

} // namespace zav
