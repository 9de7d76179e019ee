#pragma once
// Reading skin attribute text into values, writing values back, and the small
// helpers the engine shares (draw-state names, style placement, image types,
// random resource names, the debug log).
//
// Elements come from the parsed skin, whose text is UTF-8; the engine hands
// wide (UTF-16) text back. Attribute names are the skin's ASCII keywords.
#include <functional>
#include <string>
#include <string_view>

#include "uiengine/duGdi.h"

class TiXmlElement;

// Readers. Each accepts a null element.
int StringAttribute(const TiXmlElement* element, const char* name, char16_t* buffer, int capacity,
                    const char16_t* defaultValue);
std::u16string WideAttribute(const TiXmlElement* element, const char* name, const char16_t* defaultValue);
int IntAttribute(const TiXmlElement* element, const char* name, int defaultValue);
COLORREF ColorAttribute(const TiXmlElement* element, const char* name, COLORREF defaultValue);
void BoolAttribute(const TiXmlElement* element, const char* name, int* out, int defaultValue);
int StateAttribute(const TiXmlElement* element, const char* name, int defaultValue);

// Writers. Each does nothing for a null element or an empty name.
void SetStringAttribute(TiXmlElement* element, const char* name, const char16_t* text);
void SetIntAttribute(TiXmlElement* element, const char* name, int value);
void SetBoolAttribute(TiXmlElement* element, const char* name, int value);
void SetFloatAttribute(TiXmlElement* element, const char* name, float value);
void SetDoubleAttribute(TiXmlElement* element, const char* name, double value);
void SetColorAttribute(TiXmlElement* element, const char* name, COLORREF value);

// Declared attributes: whether a type code may be declared, how its text
// becomes the field, and how the field goes back into the element.
bool IsAttributeTypeAccepted(int typeCode);
bool IsStringAttributeType(int typeCode);
void ConvertAttributeText(int typeCode, std::string_view text, void* field);
void WriteAttributeField(TiXmlElement* element, const char* name, int typeCode, const void* field);

// The state value of a state name (letter case ignored); 0 for none.
int StateFromName(std::u16string_view name);
int IsCheckedState(int state);

// Where a style with these offsets sits inside `reference`.
void StyleRect(int left, int top, int right, int bottom, int width, int height, const RECT* reference, RECT* out);
int ImageTypeFromFileName(const char16_t* fileName);
// 100 characters of [0-9a-zA-Z] from the engine's own generator.
std::u16string RandomName();

// The engine's debug output: "[n]message" lines. Tests may redirect it.
void DebugLog(const char16_t* format, ...);
void DebugOutput(std::u16string_view line);
void SetDebugSink(std::function<void(std::u16string_view)> sink);

// Field helpers for the fixed 128-unit names.
void CopyName(char16_t* field, const char16_t* text);
std::u16string_view NameView(const char16_t* field);
