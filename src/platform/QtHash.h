#pragma once

// std::hash for QString (and Qt's other hashable types) comes with this header; standard
// containers keyed by QString need it included.
#include <QHashFunctions>
#include <QString>
