// Fuzz target: the tolerant XML parser, its navigation and its edits. After
// edits on a well-formed text the element records must still agree with a
// fresh parse of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/CXmlDoc.h"
#include "app/XmlConverter.h"
#include "app/XmlFile.h"
#include "app/XmlScanner.h"
#include "app/XmlText.h"

namespace {

// Every element in document order with its tag, attribute "a" and text.
std::u16string Walk(CXmlDoc& d) {
  std::u16string out;
  while (d.FindElement()) {
    int pos = d.GetMainPosition();
    out += d.GetTagName(pos) + u"|" + d.GetAttribute(pos, u"a") + u"|" + d.GetElementText(pos) + u"(";
    if (d.EnterElement()) {
      out += Walk(d);
      d.LeaveElement();
    }
    out += u")";
  }
  return out;
}

std::u16string Text(const uint8_t* data, size_t size) {
  // Mostly ASCII markup, with a few wide units so names and text go beyond it.
  std::u16string text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 2 < size) {
      text.push_back(static_cast<char16_t>(data[i + 1] << 8 | data[i + 2]));
      i += 2;
    } else {
      text.push_back(data[i]);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text = Text(data, size);

  (void)IsValidUtf8(bytes);
  (void)GetDeclaredEncoding(text);
  (void)UnescapeText(text);
  (void)XmlConverter(u"GB2312").ToUtf16(bytes);

  CXmlDoc d;
  bool wellFormed = d.SetDocument(text);
  (void)d.GetErrorText();
  Walk(d);

  // Edit at the first few elements, then compare with a fresh parse.
  d.SetPosition(0, 0, 0);
  for (int step = 0; step < 4 && d.FindElement(); ++step) {
    d.SetMainAttribute(u"a", u"v&<\"");
    d.AddChildElement(u"n", u"t<");
    d.SetChildAttribute(u"a", u"w");
    d.SetMainElementText(u"x");
    if (!d.EnterElement()) break;
  }
  // Node edits inside the root: comments out, text in.
  d.SetPosition(0, 0, 0);
  if (d.FindElement() && d.EnterElement()) {
    for (int step = 0; step < 4 && d.FindNode(); ++step) {
      if (d.GetNodeType() == xmlnode::kComment)
        d.RemoveNode();
      else
        d.AddNode(xmlnode::kText, u"z&");
      (void)d.GetNodeName();
    }
  }
  d.SetPosition(0, 0, 0);
  if (d.FindElement() && d.EnterElement() && d.FindElement()) {
    d.AddSubDocument(u"<s a='1'><t/>x</s>");
    d.SetElementContent(u"<u/>v");
  }
  d.SetPosition(0, 0, 0);
  d.AddElement(u"tail", u"y");
  CXmlDoc fresh;
  fresh.SetDocument(d.GetDocument());
  d.SetPosition(0, 0, 0);
  fresh.SetPosition(0, 0, 0);
  // Text left inside an unfinished tag swallows what is added after it, so
  // the records are compared only where the text parsed cleanly.
  if (wellFormed && Walk(d) != Walk(fresh)) std::abort();
  return 0;
}
