// Works around blank web views: WebKitGTK's DMA-BUF renderer shows nothing on X11 with the proprietary
// NVIDIA driver, so there it is switched off before the first web view exists, unless the user chose.
#pragma once

namespace platform {

bool should_disable_dmabuf_renderer(bool x11_session, bool nvidia_driver_loaded, bool user_already_chose);

// Reads the session type, the loaded driver and the environment, and sets WEBKIT_DISABLE_DMABUF_RENDERER=1
// when the fallback applies. Call before any web view is created.
void apply_render_fallback();

}  // namespace platform
