// Flash kit: values exchanged with movies.
//
// A value is undefined, null, a boolean, a number, a string (UTF-8, or
// UTF-16 for StringW), or a reference into a movie's variable tree: an
// object, an array, a display object (movie clip, text field), or a string
// the movie owns. References are counted: copying a value adds a reference,
// destroying it drops one. Plain strings are not copied by the value; the
// movie copies them when they are stored.
//
//   GFxValue v;
//   view->GetVariable(&v, "_root.menu");      // a display object
//   GFxValue::DisplayInfo info;
//   info.SetPosition(10, 20);
//   v.SetDisplayInfo(info);
//   GFxValue name("Anna");
//   v.SetMember("playerName", name);
//
// Operations on references reach the movie at once and are written to the
// movie's call log (Platform/GFx/GFxHost.h).
#pragma once

#include "Platform/Types.h"

class GFxMovieView;
typedef char16_t GFxWChar;

namespace Platform::GFx::Detail {
struct Node;
}

class GFxValue {
 public:
  enum ValueType : u32 {
    VT_Undefined = 0,
    VT_Null = 1,
    VT_Boolean = 2,
    VT_Number = 3,
    VT_String = 4,
    VT_StringW = 5,
    VT_Object = 6,
    VT_Array = 7,
    VT_DisplayObject = 8,
    VT_ManagedValue = 0x40,  // a reference counted by the movie
    VT_TypeMask = VT_ManagedValue - 1,
  };

  // A display object's placement; only the entries set are applied.
  class DisplayInfo {
   public:
    enum Flags : u16 {
      V_x = 0x01,
      V_y = 0x02,
      V_rotation = 0x04,
      V_xscale = 0x08,
      V_yscale = 0x10,
      V_alpha = 0x20,
      V_visible = 0x40,
    };
    void SetX(double x) { Set(V_x, X, x); }
    void SetY(double y) { Set(V_y, Y, y); }
    void SetPosition(double x, double y) { SetX(x), SetY(y); }
    void SetRotation(double r) { Set(V_rotation, Rotation, r); }
    void SetXScale(double s) { Set(V_xscale, XScale, s); }
    void SetYScale(double s) { Set(V_yscale, YScale, s); }
    void SetScale(double xs, double ys) { SetXScale(xs), SetYScale(ys); }
    void SetAlpha(double a) { Set(V_alpha, Alpha, a); }
    void SetVisible(bool v) {
      VarsSet |= V_visible;
      Visible = v;
    }
    void Clear() { VarsSet = 0; }
    bool IsFlagSet(u16 f) const { return (VarsSet & f) != 0; }
    double GetX() const { return X; }
    double GetY() const { return Y; }
    double GetRotation() const { return Rotation; }
    double GetXScale() const { return XScale; }
    double GetYScale() const { return YScale; }
    double GetAlpha() const { return Alpha; }
    bool GetVisible() const { return Visible; }

    double X = 0, Y = 0, Rotation = 0, XScale = 100, YScale = 100, Alpha = 100;
    bool Visible = true;
    u16 VarsSet = 0;

   private:
    void Set(u16 f, double& field, double v) {
      VarsSet |= f;
      field = v;
    }
  };

  GFxValue() = default;
  GFxValue(bool b) : Type(VT_Boolean) { mValue.BValue = b; }        // NOLINT
  GFxValue(double n) : Type(VT_Number) { mValue.NValue = n; }       // NOLINT
  GFxValue(const char* s) : Type(VT_String) { mValue.pString = s; }  // NOLINT
  GFxValue(const GFxWChar* s) : Type(VT_StringW) { mValue.pStringW = s; }  // NOLINT
  GFxValue(const GFxValue& o);
  GFxValue& operator=(const GFxValue& o);
  ~GFxValue();

  ValueType GetType() const { return static_cast<ValueType>(Type & VT_TypeMask); }
  bool IsUndefined() const { return GetType() == VT_Undefined; }
  bool IsNull() const { return GetType() == VT_Null; }
  bool IsBool() const { return GetType() == VT_Boolean; }
  bool IsNumber() const { return GetType() == VT_Number; }
  bool IsString() const { return GetType() == VT_String; }
  bool IsStringW() const { return GetType() == VT_StringW; }
  bool IsObject() const { return GetType() == VT_Object || IsArray() || IsDisplayObject(); }
  bool IsArray() const { return GetType() == VT_Array; }
  bool IsDisplayObject() const { return GetType() == VT_DisplayObject; }
  bool IsManagedValue() const { return (Type & VT_ManagedValue) != 0; }

  bool GetBool() const { return mValue.BValue; }
  double GetNumber() const { return mValue.NValue; }
  // The text of a string value (a movie-owned one included); "" otherwise.
  const char* GetString() const;
  const GFxWChar* GetStringW() const { return IsStringW() ? mValue.pStringW : nullptr; }

  void SetUndefined();
  void SetNull();
  void SetBoolean(bool b);
  void SetNumber(double n);
  void SetString(const char* s);
  void SetStringW(const GFxWChar* s);

  // Objects and display objects (false for other values or a missing member).
  bool HasMember(const char* name) const;
  bool GetMember(const char* name, GFxValue* out) const;
  bool SetMember(const char* name, const GFxValue& v);
  bool DeleteMember(const char* name);
  bool Invoke(const char* name, GFxValue* result, const GFxValue* args, unsigned numArgs);

  // Arrays.
  unsigned GetArraySize() const;
  bool SetArraySize(unsigned size);
  bool GetElement(unsigned index, GFxValue* out) const;
  bool SetElement(unsigned index, const GFxValue& v);
  bool PushBack(const GFxValue& v);

  // Display objects.
  bool GetDisplayInfo(DisplayInfo* out) const;
  bool SetDisplayInfo(const DisplayInfo& info);
  // Colour transform: four channels (r, g, b, a), each a multiplier [i][0]
  // and an additive term [i][1] (0-255).
  bool SetColorTransform(const float cxform[4][2]);
  bool GetColorTransform(float cxform[4][2]) const;
  bool GotoAndPlay(int frame);
  bool GotoAndPlay(const char* label);
  bool GotoAndStop(int frame);
  bool GotoAndStop(const char* label);
  // Text fields.
  bool SetText(const char* text);
  bool SetTextHTML(const char* html);
  bool GetText(GFxValue* out) const;

  // The movie node behind a reference (the kit's own use).
  Platform::GFx::Detail::Node* GetNode() const;
  void SetNode(Platform::GFx::Detail::Node* node, ValueType type);

  u32 pObjectInterface = 0;  // the movie a reference belongs to (a 32-bit address)
  u32 Type = VT_Undefined;
  union {
    double NValue;
    bool BValue;
    const char* pString;
    const GFxWChar* pStringW;
    void* pData;
  } mValue{};

 private:
  void DropReference();
};
static_assert(sizeof(GFxValue) == 16);
