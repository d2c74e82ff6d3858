#pragma once

class QWidget;

namespace corvana {

// Cell texts of an item view keep 1 pixel to either side, so that a column widened to its
// text + 5, as in a string grid, shows the text whole instead of eliding it.
void UseStringGridTextMargins(QWidget& view);

// A progress bar whose range is empty (maximum 0: nothing to download) shows an empty bar,
// not the busy animation.
void UseEmptyBarForEmptyRange(QWidget& progressBar);

}  // namespace corvana
