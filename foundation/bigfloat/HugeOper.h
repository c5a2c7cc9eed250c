#pragma once
// Arithmetic between arbitrary-precision numbers: add, subtract, multiply, divide, square,
// reciprocal, negate, double and halve. The receiver is the left operand and takes the result; the
// other operand may have any precision (it is cut or zero-filled to the receiver's words first).
//
// Every constant and temporary an operation needs comes from the virtual New*/Release* slots, so
// that the register stack (HugeFPU) can hand out preallocated numbers instead of allocating.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/bigfloat/HugeBase.h"

namespace zv {

// 64-bit limbs of a product buffer for numbers of `words` words: the product and two packed operands.
int32_t HugeScratchLimbs(int32_t words);

class THugeFloatOper : public THugeFloatBase {
public:
  explicit THugeFloatOper(int32_t digits);
  THugeFloatOper(const THugeFloatBase& other);  // CreateCopy
  THugeFloatOper(const THugeFloatOper& other) : THugeFloatOper(static_cast<const THugeFloatBase&>(other)) {}
  THugeFloatOper& operator=(const THugeFloatOper&) = delete;
  THugeFloatOper(int32_t digits, int32_t value);  // CreateInteger
  ~THugeFloatOper() override;

  void Add(const THugeFloatBase& other);
  void Subtract(const THugeFloatBase& other);
  void ReverseSubtract(const THugeFloatBase& other);
  void Multiply(const THugeFloatBase& other);
  void Divide(const THugeFloatBase& other);
  void ReverseDivide(const THugeFloatBase& other);
  void Reciprocal();
  void Negate() { FSign ^= 1; }
  void Double();
  void Halve();
  void Square();

  // Constants and temporaries, created at the receiver's digits and given its current word count.
  virtual THugeFloatBase* NewOne();
  virtual THugeFloatBase* NewTwo();
  virtual THugeFloatOper* NewTemp();
  virtual void ReleaseConstant(THugeFloatBase* value);
  virtual void ReleaseTemp(THugeFloatOper* value);

protected:
  // A number of a register stack: it shares the stack's product buffer instead of owning one.
  THugeFloatOper(int32_t digits, uint64_t* sharedScratch);

  // A constant or temporary from the calling thread's cache of released numbers.
  THugeFloatOper* TakeCachedNumber();
  static void ReturnCachedNumber(THugeFloatOper* value);
  // A fresh number at the receiver's digits and current word count, holding `value`.
  THugeFloatBase* NewIntegerConstant(int32_t value);

  // The operand at the receiver's current word count: itself, or a copy cut or zero-filled to it.
  const THugeFloatBase& Aligned(const THugeFloatBase& other, std::unique_ptr<THugeFloatBase>& copy) const {
    return other.FWordCount == FWordCount ? other : AlignedCopy(other, copy);
  }
  const THugeFloatBase& AlignedCopy(const THugeFloatBase& other, std::unique_ptr<THugeFloatBase>& copy) const;
  void AddMagnitude(const THugeFloatBase& other);
  void SubtractMagnitude(const THugeFloatBase& other);
  void MakeZeroKeepSign() {
    FSpecial = hsFinite;
    FExponent = 0;
    FWords[FWordCount - 1] = 0;
  }
  // Takes the top words of the full product in the scratch buffer, with the exponent sum `exponent`.
  void TakeProduct(int32_t exponent);
  // The exponent of a product taken into the words, infinite above the range.
  void SetProductExponent(int32_t exponent);

  // Product buffer: 2 * N words (rounded up to whole 64-bit limbs) for the low half of a product.
  uint64_t* FScratch = nullptr;
  bool FOwnsScratch = true;
};

// Releases a constant or temporary through its owner's slot when it goes out of scope, so that
// numbers are returned in the reverse order of taking on every path.
template <class T, class Owner = THugeFloatOper>
class THugeHold {
public:
  THugeHold(Owner& owner, T* value, void (Owner::*release)(T*))
      : FOwner(owner), FValue(value), FRelease(release) {}
  ~THugeHold() { (FOwner.*FRelease)(FValue); }
  THugeHold(const THugeHold&) = delete;
  THugeHold& operator=(const THugeHold&) = delete;
  T* operator->() const { return FValue; }
  T& operator*() const { return *FValue; }
  T* get() const { return FValue; }

private:
  Owner& FOwner;
  T* FValue;
  void (Owner::*FRelease)(T*);
};

namespace huge_detail {

// Released constants and temporaries of one thread, kept for reuse so that plain (non-stack)
// numbers do not allocate on every operation.
// A taken number belongs to its taker (a THugeHold or an owner slot) until it comes back by Return.
template <class T>
class TNumberCache {
public:
  T* Take(int32_t digits) {
    for (size_t i = FItems.size(); i-- > 0;) {
      if (FItems[i]->Digits() == digits) {
        T* value = FItems[i].release();
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
        return value;
      }
    }
    return new T(digits);
  }
  // The least recently returned number makes room when the cache is full.
  void Return(T* value) {
    std::unique_ptr<T> returned(value);
    if (FItems.size() >= kCapacity) FItems.erase(FItems.begin());
    FItems.push_back(std::move(returned));
  }

private:
  static constexpr size_t kCapacity = 128;
  std::vector<std::unique_ptr<T>> FItems;
};

}  // namespace huge_detail

}  // namespace zv
