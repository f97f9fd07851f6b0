// The platform-wide seams that span every layer: live-object counts and reset.
#include "display/title_figures.h"
#include "layer_hooks.h"

namespace platform {

LiveObjectCounts GetLiveObjectCounts() {
  LiveObjectCounts counts;
  AddKernelCounts(counts);
  AddWindowCounts(counts);
  AddGdiCounts(counts);
  return counts;
}

void ResetPlatform() {
  ResetWindowing();
  ResetGdi();
  ResetKernel();
  ResetTitleFigures();
}

}  // namespace platform
