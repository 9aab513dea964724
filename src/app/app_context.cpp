#include "app/app_context.h"

#include "build_config.h"
#include "version.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace app {

AppContext build_app_context() {
  commands::Channel channel = commands::channel_for(commands::variant_for(build_config::kIdentifier),
                                                    build_config::kProdOrigin, build_config::kDevOrigin);
  return AppContext{build_config::kIdentifier, app_version(), std::move(channel)};
}

void run_on_large_stack(const std::function<void()>& work) {
  constexpr size_t kStackSize = 8u * 1024 * 1024;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackSize);
  pthread_t thread;
  auto trampoline = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const int error = pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "failed to start the start-up thread\n");
    std::abort();
  }
  pthread_join(thread, nullptr);
}

}  // namespace app
