#pragma once
// What the Windows backend's control hosting needs of the system objects behind the platform's
// type-library views. Include after winapi.h.
namespace win {

// A platform ITypeInfo of this backend is a view of the system's.
class SystemTypeInfo {
  public:
    virtual ::ITypeInfo* System() const = 0;

  protected:
    ~SystemTypeInfo() = default;
};

}  // namespace win
