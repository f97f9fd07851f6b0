// When the pictures came: the time capture ran, as the gaps between pictures
// shown one after another while it runs.
#pragma once

namespace platform::gdi {

// One picture was presented now: timed, and told to the picture hook. Called under the screen's
// lock, so calls never overlap.
void NotePictureTime();
void ResetPictureRun();

}  // namespace platform::gdi
