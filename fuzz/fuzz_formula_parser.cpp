// Any formula text parses; printing the tree and parsing the print gives the same tree, and
// evaluating it in a small table gives a value or an error value.
#include "formula/FormulaBook.h"
#include "formula/FormulaParser.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const FormulaExpression tree = FormulaParser::parse(text);
    const QString printed = tree.text();
    const FormulaExpression again = FormulaParser::parse(printed);
    if (!(again == tree) || again.text() != printed)
        std::abort();

    FormulaSheet sheet;
    sheet.name = QString("T");
    sheet.cells = {{"a", "b", "c"}, {"1", "$2", "x"}, {"3", "", "=A2"}, {"", "", ""}};
    sheet.formulas[CellPosition{2, 2}] = FormulaParser::parse(u"=A2*2");
    sheet.formulas[CellPosition{3, 0}] = tree;
    sheet.anchors.insert(CellPosition{3, 0});
    FormulaBook book({sheet});
    (void)book.evaluateSheet(0);
    (void)book.spillGrids(0);
    return 0;
}
