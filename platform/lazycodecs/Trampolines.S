/* The program's entry points of the codec and transfer libraries'
   functions (and the keyring client's): each jumps through its slot, which first holds a stub that
   binds it (loads the function's module once, looks the function up, stores
   it in the slot) and goes on into the function with the caller's registers
   as they were. */
#include "platform/lazycodecs/CodecSymbols.h"

        .text
#define ENTRY(i, n) \
        .globl n ; .type n, @function ; \
n:      jmp *lumora_codec_slots+8*i(%rip) ; \
        .size n, .-n ; \
lumora_codec_stub_##n: \
        mov $i, %r11d ; jmp lumora_codec_bind_common ;
LUMORA_CODEC_SYMBOLS(ENTRY)
LUMORA_RECORDING_SYMBOLS(ENTRY)
LUMORA_TRANSFER_SYMBOLS(ENTRY)
LUMORA_KEYRING_SYMBOLS(ENTRY)

/* Argument registers (and %rax, the vector count of a variadic call) are
   kept across the binding. Entered with the stack 8 off 16-byte alignment,
   as at the start of any function. */
        .type lumora_codec_bind_common, @function
lumora_codec_bind_common:
        push %rdi
        push %rsi
        push %rdx
        push %rcx
        push %r8
        push %r9
        push %rax
        sub $128, %rsp
        movdqu %xmm0, 0(%rsp)
        movdqu %xmm1, 16(%rsp)
        movdqu %xmm2, 32(%rsp)
        movdqu %xmm3, 48(%rsp)
        movdqu %xmm4, 64(%rsp)
        movdqu %xmm5, 80(%rsp)
        movdqu %xmm6, 96(%rsp)
        movdqu %xmm7, 112(%rsp)
        mov %r11d, %edi
        call lumora_codec_bind
        mov %rax, %r11
        movdqu 0(%rsp), %xmm0
        movdqu 16(%rsp), %xmm1
        movdqu 32(%rsp), %xmm2
        movdqu 48(%rsp), %xmm3
        movdqu 64(%rsp), %xmm4
        movdqu 80(%rsp), %xmm5
        movdqu 96(%rsp), %xmm6
        movdqu 112(%rsp), %xmm7
        add $128, %rsp
        pop %rax
        pop %r9
        pop %r8
        pop %rcx
        pop %rdx
        pop %rsi
        pop %rdi
        jmp *%r11
        .size lumora_codec_bind_common, .-lumora_codec_bind_common

        .data
        .balign 8
        .globl lumora_codec_slots
        .hidden lumora_codec_slots
lumora_codec_slots:
#define SLOT(i, n) .quad lumora_codec_stub_##n ;
LUMORA_CODEC_SYMBOLS(SLOT)
LUMORA_RECORDING_SYMBOLS(SLOT)
LUMORA_TRANSFER_SYMBOLS(SLOT)
LUMORA_KEYRING_SYMBOLS(SLOT)

        .section .note.GNU-stack,"",@progbits
