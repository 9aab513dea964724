#include "obs/obs_settings.h"

#include "support/config_directory.h"
#include "support/file_reader.h"

#include <cstdlib>
#include <utility>

namespace obs {

namespace {

// Decodes the code point that starts at text[pos] (text is valid UTF-8); returns its length.
size_t decode_at(std::string_view text, size_t pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  const size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return len;
}

// The characters with the Unicode White_Space property.
bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Start of the UTF-8 sequence that ends just before `end`.
size_t previous_start(std::string_view text, size_t end) {
  size_t pos = end - 1;
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    const size_t len = decode_at(text, begin, cp);
    if (!is_unicode_space(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t start = previous_start(text, end);
    char32_t cp;
    decode_at(text, start, cp);
    if (!is_unicode_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Optional single '+', then ASCII digits (leading zeros allowed), value at most 65535.
std::optional<uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// OBS keeps these files small; anything far larger is not one of them.
constexpr std::size_t kMaxSettingsFile = std::size_t{1} << 20;

// The whole file as text when it is a readable regular file of sane size and is UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  return support::read_text_file(path.string(), kMaxSettingsFile);
}

std::optional<std::string> env_bytes(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

nlohmann::ordered_json settings_to_json(const ObsSettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["enabled"] = settings.enabled;
  out["port"] = settings.port;
  out["auth"] = settings.auth;
  out["password"] = settings.password ? nlohmann::ordered_json(*settings.password) : nlohmann::ordered_json(nullptr);
  return out;
}

std::vector<std::filesystem::path> obs_config_candidates(const std::optional<std::string>& home,
                                                         const std::optional<std::string>& xdg_config_home) {
  std::vector<std::filesystem::path> out;
  if (auto directory = support::app_config_directory(xdg_config_home ? xdg_config_home->c_str() : nullptr,
                                                     home ? home->c_str() : nullptr, "obs-studio",
                                                     support::EmptyHome::working_directory)) {
    out.emplace_back(std::move(*directory));
  }
  // The Flatpak build of OBS keeps its configuration in its sandbox folder under HOME.
  if (home) out.push_back(std::filesystem::path(*home) / ".var/app/com.obsproject.Studio/config/obs-studio");
  return out;
}

std::optional<ObsSettings> settings_from_json_text(std::string_view text) {
  // Parse errors, trailing text and comments all make the source yield nothing.
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (!doc.is_object()) return std::nullopt;
  const auto port = doc.find("server_port");
  const auto enabled = doc.find("server_enabled");
  const auto auth = doc.find("auth_required");
  // Only a plain digit run parses as an unsigned number; 4455.0, -1 and "4455" do not.
  if (port == doc.end() || !port->is_number_unsigned() || port->get<uint64_t>() > 65535) return std::nullopt;
  if (enabled == doc.end() || !enabled->is_boolean()) return std::nullopt;
  if (auth == doc.end() || !auth->is_boolean()) return std::nullopt;
  ObsSettings out;
  out.enabled = enabled->get<bool>();
  out.port = static_cast<uint16_t>(port->get<uint64_t>());
  out.auth = auth->get<bool>();
  const auto password = doc.find("server_password");
  if (password != doc.end() && password->is_string() && !password->get_ref<const std::string&>().empty()) {
    out.password = password->get<std::string>();
  }
  return out;
}

std::string unescape_ini_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      if (value[i + 1] == '\\') {
        out.push_back('\\');
        ++i;
        continue;
      }
      if (value[i + 1] == 'n') {
        out.push_back('\n');
        ++i;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

std::optional<ObsSettings> settings_from_ini_text(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  bool in_section = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_unicode(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      in_section = line == "[OBSWebSocket]";
      continue;
    }
    if (!in_section) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    values[std::string(trim_unicode(line.substr(0, eq)))] = unescape_ini_value(trim_unicode(line.substr(eq + 1)));
  }
  if (values.empty()) return std::nullopt;
  const auto port_it = values.find("ServerPort");
  if (port_it == values.end()) return std::nullopt;
  const auto port = parse_port(port_it->second);
  if (!port) return std::nullopt;
  const auto is_true = [&](std::string_view key) {
    const auto it = values.find(key);
    return it != values.end() && it->second == "true";
  };
  ObsSettings out;
  out.enabled = is_true("ServerEnabled");
  out.port = *port;
  out.auth = is_true("AuthRequired");
  const auto password = values.find("ServerPassword");
  if (password != values.end() && !password->second.empty()) out.password = password->second;
  return out;
}

std::optional<ObsSettings> find_obs_settings(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& dir : candidates) {
    if (auto text = read_text_file(dir / "plugin_config/obs-websocket/config.json")) {
      if (auto found = settings_from_json_text(*text)) return found;
    }
    for (const char* name : {"user.ini", "global.ini"}) {
      if (auto text = read_text_file(dir / name)) {
        if (auto found = settings_from_ini_text(*text)) return found;
      }
    }
  }
  return std::nullopt;
}

nlohmann::ordered_json obs_settings() {
  const auto found = find_obs_settings(obs_config_candidates(env_bytes("HOME"), env_bytes("XDG_CONFIG_HOME")));
  if (!found) return nullptr;
  return settings_to_json(*found);
}

}  // namespace obs
