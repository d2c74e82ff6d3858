#pragma once

namespace corvana {

// True when the system reports the connection as metered (Qt's network information, whose
// backends on Linux read NetworkManager's Metered property over D-Bus, or GLib's network
// monitor); false when it does not or no backend answers. Needs the application object.
bool ConnectionIsMetered();

}  // namespace corvana
