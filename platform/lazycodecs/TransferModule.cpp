// The transfer module: no code of its own, only libcurl and the libraries it
// brings (TLS, Kerberos, LDAP, SSH, ...), which load with the first transfer
// instead of with the program.
extern "C" int lumora_transfer_module() { return 1; }
