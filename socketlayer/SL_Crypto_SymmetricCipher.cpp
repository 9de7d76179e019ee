/*
 * Default bodies for the base cipher. Every call ignores its inputs; get_size echoes len, and the
 * others return 0, meaning no bytes were produced.
 */
#include "socketlayer/SL_Crypto_SymmetricCipher.h"

// The size is the same in both directions, so 16 bytes in gives 16 bytes of room.
int SL_Crypto_SymmetricCipher::get_size(int len, int) { return len; }

int SL_Crypto_SymmetricCipher::set_key(const unsigned char*, const unsigned char*, int, int, int) { return 0; }

int SL_Crypto_SymmetricCipher::encrypt_block(const unsigned char*, unsigned char*) { return 0; }

int SL_Crypto_SymmetricCipher::decrypt_block(const unsigned char*, unsigned char*) { return 0; }

int SL_Crypto_SymmetricCipher::encrypt(const unsigned char*, int, unsigned char*, int) { return 0; }

int SL_Crypto_SymmetricCipher::decrypt(const unsigned char*, int, unsigned char*, int) { return 0; }
