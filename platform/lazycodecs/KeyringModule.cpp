// The keyring module: no code of its own, only libsecret and what it brings
// (GLib's D-Bus, libgcrypt, ...), which load with the first question to the
// desktop's keyring instead of with the program.
extern "C" int lumora_keyring_module() { return 1; }
