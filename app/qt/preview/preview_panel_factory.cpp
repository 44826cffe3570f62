/*
 * Hands out one shared, assignable factory by reference.
 */
#include "app/qt/preview/preview_panel_factory.h"

namespace app {

PreviewPanelFactory& previewPanelFactory() {
    // Created empty on first use; calling it unassigned throws std::bad_function_call.
    static PreviewPanelFactory factory;
    return factory;
}

}  // namespace app
