#pragma once
// The skin attributes one control declared, in declaration order, and the
// skin element they are read from and written back to. The group keeps the
// element's document alive (or, for a clone, its private copy), so it never
// points into a document that a later skin load has dropped.
#include <map>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;
class duImage;

class duPropertyGroup {
 public:
  duPropertyGroup(TiXmlElement* element, std::shared_ptr<void> keepAlive);
  virtual ~duPropertyGroup();

  // 0 for a refused type code, a null name or a null field.
  int Add(const char16_t* name, int typeCode, void* field);
  int Count() const { return static_cast<int>(entries_.size()); }
  const char16_t* NameAt(int index) const;
  // Reads every entry from the element; 0 without an element.
  int Read();
  // Writes every field back into the element; 0 without an element.
  int Save();
  // Adds to `images` the image resources that the entries name, directly
  // (image names) or through the image styles of a named style group.
  void CollectImages(std::map<std::u16string, duImage*>& images) const;
  // The names of those images (also when no resource is loaded under them).
  void CollectImageNames(std::vector<std::u16string>& names) const;
  TiXmlElement* GetElement() const { return element_; }

 private:
  struct Entry {
    std::u16string name;
    std::string key;  // the name as the parsed skin spells it (UTF-8)
    int type;
    void* field;
  };
  std::vector<Entry> entries_;
  TiXmlElement* element_;
  std::shared_ptr<void> keepAlive_;
};
