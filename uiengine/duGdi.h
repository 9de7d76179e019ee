#pragma once
// The drawing services the engine calls (device contexts, fonts, text, pens,
// brushes, regions, cursors), by their usual names.
#include "uiengine/duDefs.h"

struct HDC__;
using HDC = HDC__*;
struct HGDIOBJ__;
using HGDIOBJ = void*;
using HFONT = void*;
using HPEN = void*;
using HRGN = void*;
using HBITMAP = void*;

constexpr int TRANSPARENT = 1;
constexpr UINT DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10,
               DT_SINGLELINE = 0x20, DT_CALCRECT = 0x400;
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr DWORD DEFAULT_CHARSET = 1, OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0, ANTIALIASED_QUALITY = 4,
                DEFAULT_PITCH = 0;
constexpr int RGN_OR = 2, NULLREGION = 1, ERROR = 0;
constexpr UINT IMAGE_CURSOR = 2, LR_DEFAULTSIZE = 0x40, LR_LOADFROMFILE = 0x10;

HGDIOBJ SelectObject(HDC, HGDIOBJ);
BOOL DeleteObject(HGDIOBJ);
HGDIOBJ GetStockObject(int);
int SetBkMode(HDC, int);
COLORREF SetTextColor(HDC, COLORREF);
int DrawTextW(HDC, const char16_t*, int, RECT*, UINT);
HDC CreateCompatibleDC(HDC);
BOOL DeleteDC(HDC);
HFONT CreateFontW(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, const char16_t*);
HBRUSH CreateSolidBrush(COLORREF);
int FillRect(HDC, const RECT*, HBRUSH);
HPEN CreatePen(int, int, COLORREF);
BOOL MoveToEx(HDC, int, int, POINT*);
BOOL LineTo(HDC, int, int);
HRGN CreateRoundRectRgn(int, int, int, int, int, int);
HRGN CreateRectRgn(int, int, int, int);
int CombineRgn(HRGN, HRGN, HRGN, int);
BOOL DestroyCursor(HCURSOR);
HANDLE LoadImageW(HINSTANCE, const char16_t*, UINT, int, int, UINT);
