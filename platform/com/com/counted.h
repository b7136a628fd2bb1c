#pragma once
// An object of one interface that counts its own references and ends at the last Release, as the
// platform's type libraries and type infos do on both backends.
#include <atomic>

#include "com/unknown.h"

namespace com {

template <class I>
class Counted : public I {
  public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

  protected:
    virtual ~Counted() = default;
    // QueryInterface of an object that answers for IUnknown and its own interface only.
    HRESULT Answer(REFIID iid, REFIID own, void** object) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != own) return E_NOINTERFACE;
        *object = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }

  private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace com
