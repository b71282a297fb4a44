/*
 * Applies one line edit in place; any kind other than 0 or 1 removes the line.
 */
#include "lineedits.h"

void editLine(QStringList &lines, int where, int kind, const QString &line)
{
    switch (kind) {
    case 0:
        lines[where] = line;
        break;
    case 1:
        lines.insert(where, line);
        break;
    default:
        lines.removeAt(where);
        break;
    }
}
