#pragma once

namespace pgm::updater::ui {

// Gives the application its title, "FlashLinkTool", as its name: message boxes without a caption
// of their own carry it. No display name is set, since Qt appends one to the window's caption,
// which must read exactly as designed.
void SetApplicationTitle();

}  // namespace pgm::updater::ui
