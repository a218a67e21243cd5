#pragma once

// The row a dragged phrase is dropped on: the top index plus Y divided by the row height,
// rounded toward zero (so a Y just above the list still counts as the top row).
inline int DropRow(int topIndex, int y, int rowHeight)
{
    return topIndex + y / rowHeight;
}

// Where the old copy of a phrase moved from index `from` to drop row `to` is deleted once the
// new copy has been inserted at `to`.
inline int DeleteIndexAfterInsert(int from, int to)
{
    return to <= from ? from + 1 : from;
}
