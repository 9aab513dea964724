/*
 * Publishes a tray item over D-Bus as a StatusNotifierItem object with its menu as a dbusmenu
 * object, both served by one vtable over a shared Tray::Impl that holds the icon, tooltip, menu
 * entries and handlers. Tray::create registers both objects, owns a per-process bus name and
 * watches the StatusNotifierWatcher: while a watcher is present the item registers with it, and
 * while none is, an X11 session gets an old-style GtkStatusIcon instead. Menu clicks from either
 * path reach handlers.menu_item with the entry's id, and a left click reaches handlers.activate.
 * set_menu replaces the entries and announces a new layout revision.
 */
#include "platform/tray.h"

#include "support/callback_guard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

namespace platform {
namespace {

// The item and menu object paths; the Menu property reports kMenuPath so hosts know where to fetch
// the menu.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Parsed in create, where interfaces[0] (the item) and interfaces[1] (the menu) are taken by
// position, so their order here matters.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)XML";

// A floating empty a(iiay), used wherever a pixmap list is required but there is no image.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// Reorders each 4-byte RGBA pixel to A, R, G, B: {10, 20, 30, 255} becomes {255, 10, 20, 30}.
// Trailing bytes that do not fill a whole pixel are dropped.
std::vector<std::uint8_t> argb32_network_order(const TrayIcon& icon) {
  std::vector<std::uint8_t> out;
  out.reserve(icon.rgba.size());
  for (size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    out.push_back(icon.rgba[i + 3]);  // A
    out.push_back(icon.rgba[i]);      // R
    out.push_back(icon.rgba[i + 1]);  // G
    out.push_back(icon.rgba[i + 2]);  // B
  }
  return out;
}

// State shared by the D-Bus handlers, the watcher callbacks and the fallback icon's callbacks,
// each of which receives a raw Impl pointer; the destructor undoes the registrations that hand
// that pointer out.
struct Tray::Impl {
  support::GObjectPtr<GDBusConnection> bus;
  std::string id;
  std::string tooltip;
  TrayIcon icon;
  std::vector<TrayMenuEntry> menu;
  Handlers handlers;
  // Keys are entry ids, or "separator-<index>" for separators; an id keeps its number across
  // set_menu, and a new key gets next_numeric_id, which only grows.
  std::map<std::string, gint32> numeric_ids;  // entry id -> dbusmenu id, stable for the process
  gint32 next_numeric_id = 1;
  // Sent with GetLayout and LayoutUpdated; set_menu raises it by one for each new menu.
  guint32 revision = 1;
  std::string bus_name;
  guint item_registration = 0;
  guint menu_registration = 0;
  guint own_id = 0;
  guint watch_id = 0;
  // Set by ProvideXdgActivationToken and emptied by take_activation_token.
  std::string activation_token;
  // The old-style status icon, non-null only while shown on X11 with no watcher present or with no
  // bus at all.
  support::GObjectPtr<GtkStatusIcon> fallback;

  ~Impl() {
    // Watching stops first so no watcher callback reaches this Impl while the name and objects are
    // torn down; create's early failures also pass through here and unregister the item object if
    // it was registered.
    if (watch_id) g_bus_unwatch_name(watch_id);
    if (own_id) g_bus_unown_name(own_id);
    if (item_registration) g_dbus_connection_unregister_object(bus.get(), item_registration);
    if (menu_registration) g_dbus_connection_unregister_object(bus.get(), menu_registration);
  }

  // Returns the existing number for the key or assigns the next one. For a menu [open, separator,
  // quit] on a fresh table, open gets 1, "separator-1" gets 2 and quit gets 3; moving the
  // separator to index 2 later gives it a new number.
  gint32 numeric_id(const TrayMenuEntry& entry, size_t index) {
    const std::string key = entry.separator ? "separator-" + std::to_string(index) : entry.id;
    auto [found, inserted] = numeric_ids.emplace(key, next_numeric_id);
    if (inserted) ++next_numeric_id;
    return found->second;
  }

  // A linear scan that numbers entries as it goes, so it may assign numbers to entries no host has
  // seen; the returned pointer lasts only until menu is replaced.
  const TrayMenuEntry* entry_for(gint32 numeric) {
    for (size_t i = 0; i < menu.size(); ++i) {
      if (numeric_id(menu[i], i) == numeric) return &menu[i];
    }
    return nullptr;
  }

  // Separators carry only type and visible; other entries carry label, enabled and visible, all in
  // a floating a{sv}.
  GVariant* item_properties(const TrayMenuEntry& entry) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (entry.separator) {
      g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(entry.label.c_str()));
      g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
    }
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&props);
  }

  // The root is id 0 with children-display "submenu"; each entry is a child with its own
  // properties and an empty child list, so the menu is one level deep.
  GVariant* layout() {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (size_t i = 0; i < menu.size(); ++i) {
      GVariantBuilder none;
      g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
      g_variant_builder_add(&children, "v",
                            g_variant_new("(i@a{sv}av)", numeric_id(menu[i], i), item_properties(menu[i]), &none));
    }
    GVariantBuilder root;
    g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_new("(u(i@a{sv}av))", revision, 0, g_variant_builder_end(&root), &children);
  }

  GVariant* pixmap() {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    // No pixels gives an empty list rather than an entry of zero size.
    if (!icon.rgba.empty()) {
      const auto argb = argb32_network_order(icon);
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&pixmaps, "(ii@ay)", icon.width, icon.height, bytes);
    }
    return g_variant_builder_end(&pixmaps);
  }

  // Serves both interfaces' properties by name, Version and TextDirection included; property_value
  // first answers the two menu names whose values differ. Unmatched names, such as the icon,
  // overlay, attention and movie names, read as empty strings.
  GVariant* item_property(const char* name) {
    const std::string property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(id.c_str());
    if (property == "Title") return g_variant_new_string(tooltip.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return pixmap();
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
    if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(), "");
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "IconThemePath") return g_variant_new_string("");
    return g_variant_new_string("");  // the icon, overlay and attention names: none
  }

  void menu_event(gint32 numeric, const char* event) {
    // Only "clicked" events count; separators, disabled entries and unknown numbers are ignored.
    if (std::string(event) != "clicked") return;
    const TrayMenuEntry* entry = entry_for(numeric);
    if (!entry || entry->separator || !entry->enabled) return;
    // The id is copied before the handler runs, since a handler that calls set_menu replaces the
    // vector that entry points into.
    const std::string chosen = entry->id;
    if (handlers.menu_item) handlers.menu_item(chosen);
  }

  void register_with_watcher() {
    // Sent without a reply callback, so a refusal from the watcher goes unnoticed.
    g_dbus_connection_call(bus.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  void show_fallback(bool shown);
  void rebuild_fallback_menu(GtkStatusIcon* status_icon, guint button, guint32 time);
};

namespace {

// The one reply of a D-Bus method call, remembered so that a failure after it is not answered twice.
struct MethodReply {
  // sent lets the guard in item_method add an error reply only when no reply has gone out yet,
  // since an invocation is answered once.
  GDBusMethodInvocation* invocation;
  bool sent = false;
  void value(GVariant* parameters) {
    sent = true;
    g_dbus_method_invocation_return_value(invocation, parameters);
  }
  void error(const char* name, const char* message) {
    sent = true;
    g_dbus_method_invocation_return_dbus_error(invocation, name, message);
  }
};

// Answers through reply and, where a handler must run, sends the reply before it, so a slow or
// throwing handler still leaves the caller answered.
void answer_method(const char* interface, const char* method, GVariant* parameters, MethodReply& reply, gpointer data) {
  auto* tray = static_cast<Tray::Impl*>(data);
  const std::string name = method;
  if (std::string(interface) == "org.kde.StatusNotifierItem") {
    if (name == "ProvideXdgActivationToken") {
      const char* token = nullptr;
      g_variant_get(parameters, "(&s)", &token);
      tray->activation_token = token;
    }
    // Every item method, ContextMenu, SecondaryActivate and Scroll included, gets an empty reply;
    // only Activate and the token method do more.
    reply.value(nullptr);
    // A left click: the menu never opens on it, the main window comes forward.
    if (name == "Activate" && tray->handlers.activate) tray->handlers.activate();
    return;
  }
  if (name == "GetLayout") {
    reply.value(tray->layout());
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids_out = nullptr;
    // The property-name list is skipped; ids with no entry are left out of the answer rather than
    // reported.
    g_variant_get(parameters, "(aias)", &ids_out, nullptr);
    const support::GVariantIterPtr ids(ids_out);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 numeric = 0;
    while (g_variant_iter_next(ids.get(), "i", &numeric)) {
      if (const auto* entry = tray->entry_for(numeric)) {
        g_variant_builder_add(&result, "(i@a{sv})", numeric, tray->item_properties(*entry));
      }
    }
    reply.value(g_variant_new("(a(ia{sv}))", &result));
  } else if (name == "GetProperty") {
    gint32 numeric = 0;
    const char* property = nullptr;
    g_variant_get(parameters, "(i&s)", &numeric, &property);
    const auto* entry = tray->entry_for(numeric);
    // sink takes the floating a{sv} so it is freed after the lookup; a missing entry and a missing
    // property both end in the NoSuchProperty error.
    const auto props = support::sink(entry ? tray->item_properties(*entry) : nullptr);
    const auto value = support::adopt(props ? g_variant_lookup_value(props.get(), property, nullptr) : nullptr);
    if (!value) {
      reply.error("com.canonical.dbusmenu.Error.NoSuchProperty", "no such menu item or property");
      return;
    }
    reply.value(g_variant_new("(v)", value.get()));
  } else if (name == "Event") {
    gint32 numeric = 0;
    const char* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &numeric, &event, nullptr, nullptr);
    const std::string event_id = event;
    reply.value(nullptr);
    tray->menu_event(numeric, event_id.c_str());
  } else if (name == "EventGroup") {
    GVariantIter* events_out = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events_out);
    const support::GVariantIterPtr events(events_out);
    std::vector<std::pair<gint32, std::string>> chosen;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 numeric = 0;
    const char* event = nullptr;
    // Events for unknown ids go into the error list; known ones are copied and dispatched only
    // after the reply is sent.
    while (g_variant_iter_next(events.get(), "(i&svu)", &numeric, &event, nullptr, nullptr)) {
      if (tray->entry_for(numeric)) {
        chosen.emplace_back(numeric, event);
      } else {
        g_variant_builder_add(&errors, "i", numeric);
      }
    }
    reply.value(g_variant_new("(ai)", &errors));
    for (const auto& [id, name_of_event] : chosen) tray->menu_event(id, name_of_event.c_str());
  } else if (name == "AboutToShow") {
    // The menu is never rebuilt on demand, so hosts are told no update is needed.
    reply.value(g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    // Two empty lists: no updates needed and no id errors.
    reply.value(g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                              g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    // Unknown methods are answered with the method's name as the error message.
    reply.error("org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

// Every call from the bus is answered, with an error when handling it failed, and the program goes on.
void item_method(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // A throw before the reply is answered with a generic Failed error; one after it, from a
  // handler, is only noted by the guard.
  MethodReply reply{invocation};
  support::guard_void(
      "a tray method call", [&] { answer_method(interface, method, parameters, reply, data); },
      [&] {
        if (!reply.sent) reply.error("org.freedesktop.DBus.Error.Failed", "the tray could not handle this call");
      });
}

// For the menu interface, Status and IconThemePath are answered here because their values or types
// differ from the item's; everything else falls to item_property.
GVariant* property_value(const char* interface, const char* property, gpointer data) {
  auto* tray = static_cast<Tray::Impl*>(data);
  if (std::string(interface) == "com.canonical.dbusmenu") {
    const std::string name = property;
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  }
  return tray->item_property(property);
}

// GDBus wants an error whenever no value comes back.
GVariant* item_get_property(GDBusConnection*, const char*, const char*, const char* interface, const char* property,
                            GError** error, gpointer data) {
  // On a throw the result is null and error is set, so GDBus still has an error to send back.
  return support::guard(
      "a tray property read", [&] { return property_value(interface, property, data); },
      static_cast<GVariant*>(nullptr),
      [&] { g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "the tray could not read this"); });
}

// One vtable serves both objects; the properties are read-only, so there is no setter.
const GDBusInterfaceVTable kVTable = {item_method, item_get_property, nullptr, {}};

// On appearance, including a watcher already present when watching starts, the fallback icon is
// dropped and the item registers again.
void watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  support::guard_void("a tray watcher appearing", [&] {
    auto* tray = static_cast<Tray::Impl*>(data);
    tray->show_fallback(false);
    tray->register_with_watcher();
  });
}

// When a watcher goes, or none is present at the start, the fallback is shown if the display is
// X11.
void watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  support::guard_void("a tray watcher vanishing", [&] { static_cast<Tray::Impl*>(data)->show_fallback(true); });
}

bool x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

}  // namespace

void Tray::Impl::show_fallback(bool shown) {
  // Gone whole while a panel shows our item: an icon in an old-style tray too would make two.
  if (!shown) {
    fallback.reset();
    return;
  }
  // Created once: a second call while shown changes nothing.
  if (!fallback && x11_display()) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!icon.rgba.empty()) {
      // The pixbuf reads icon.rgba in place as 8-bit RGBA with alpha and a row stride of width*4,
      // so rgba holds width*height pixels for it to read.
      auto pixels = support::adopt(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                            icon.height, icon.width * 4, nullptr, nullptr));
      fallback = support::adopt(gtk_status_icon_new_from_pixbuf(pixels.get()));
    } else {
      fallback = support::adopt(gtk_status_icon_new());
    }
    gtk_status_icon_set_tooltip_text(fallback.get(), tooltip.c_str());
    gtk_status_icon_set_title(fallback.get(), tooltip.c_str());
    gtk_status_icon_set_name(fallback.get(), id.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(fallback.get(), "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer data) {
                       support::guard_void("a tray click", [&] {
                         auto* tray = static_cast<Tray::Impl*>(data);
                         if (tray->handlers.activate) tray->handlers.activate();
                       });
                     }),
                     this);
    g_signal_connect(fallback.get(), "popup-menu",
                     G_CALLBACK(+[](GtkStatusIcon* status_icon, guint button, guint32 time, gpointer data) {
                       support::guard_void("the tray menu", [&] {
                         static_cast<Tray::Impl*>(data)->rebuild_fallback_menu(status_icon, button, time);
                       });
                     }),
                     this);
  }
}

void Tray::Impl::rebuild_fallback_menu(GtkStatusIcon*, guint, guint32) {
  GtkWidget* popup = gtk_menu_new();
  for (const auto& entry : menu) {
    GtkWidget* item =
        entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
    // Separators stay sensitive; other items follow enabled.
    gtk_widget_set_sensitive(item, entry.separator || entry.enabled);
    if (!entry.separator) {
      // The entry's id is stored on the item, freed with it, and read back in the activate
      // handler.
      g_object_set_data_full(G_OBJECT(item), "velmora-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                         support::guard_void("a tray menu item", [&] {
                           auto* tray = static_cast<Tray::Impl*>(data);
                           const char* chosen_id =
                               static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "velmora-id"));
                           if (tray->handlers.menu_item && chosen_id) tray->handlers.menu_item(chosen_id);
                         });
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(popup), item);
  }
  gtk_widget_show_all(popup);
  // The menu destroys itself once closed.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // Destruction waits for an idle callback rather than happening inside the
                     // menu's own deactivate emission.
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         +[](gpointer widget) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(widget));
                           return G_SOURCE_REMOVE;
                         },
                         shell, nullptr);
                   }),
                   nullptr);
  // A new menu is built on each popup, so it always shows the current entries; the button and time
  // are not used.
  gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::~Tray() = default;

// Fills an Impl, then takes one of two paths: without a bus, only the X11 fallback; with one, the
// two D-Bus objects, the bus name and the watcher. On failure it returns nullptr and sets *error
// when error is non-null.
std::unique_ptr<Tray> Tray::create(GDBusConnection* bus, std::string id, std::string tooltip, TrayIcon icon,
                                   std::vector<TrayMenuEntry> menu, Handlers handlers, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->bus = support::retain(bus);
  impl->id = std::move(id);
  impl->tooltip = std::move(tooltip);
  impl->icon = std::move(icon);
  impl->menu = std::move(menu);
  impl->handlers = std::move(handlers);

  // No bus and no X11 display leave nothing to show the icon with.
  if (!bus) {
    if (!x11_display()) {
      if (error) *error = "no tray: neither a session bus nor an X11 display";
      return nullptr;
    }
    impl->show_fallback(true);
    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
  }

  support::GErrorOut failure;
  const support::GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(kIntrospection, failure.out()));
  if (!node) {
    if (error) *error = failure.message();
    return nullptr;
  }
  impl->item_registration = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &kVTable, impl.get(),
                                                              nullptr, failure.out());
  // The menu is registered only after the item, and a failure in either returns before any name is
  // owned; the Impl destructor then unregisters whatever was registered.
  if (impl->item_registration) {
    impl->menu_registration = g_dbus_connection_register_object(bus, kMenuPath, node->interfaces[1], &kVTable,
                                                                impl.get(), nullptr, failure.out());
  }
  if (!impl->item_registration || !impl->menu_registration) {
    if (error) *error = failure.message();
    return nullptr;
  }
  // With process id 4242 the name is "org.kde.StatusNotifierItem-4242-1".
  impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // Owned without callbacks, so losing or failing to get the name is not reported.
  impl->own_id = g_bus_own_name_on_connection(bus, impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                              nullptr, nullptr, nullptr);
  // Registers now if a watcher runs, and again whenever one appears (a panel restarting, say).
  impl->watch_id = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared,
                                                  watcher_vanished, impl.get(), nullptr);
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

void Tray::set_menu(std::vector<TrayMenuEntry> menu) {
  impl_->menu = std::move(menu);
  ++impl_->revision;
  // Without a menu object on the bus, the fallback picks up the change at its next popup.
  if (impl_->bus && impl_->menu_registration) {
    // Parent 0 is the root, telling hosts the whole layout changed so they fetch it again with
    // GetLayout.
    g_dbus_connection_emit_signal(impl_->bus.get(), nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                  g_variant_new("(ui)", impl_->revision, 0), nullptr);
  }
}

// Returns the last token and empties it, so a second call returns an empty string until a new one
// arrives.
std::string Tray::take_activation_token() { return std::exchange(impl_->activation_token, {}); }

}  // namespace platform
