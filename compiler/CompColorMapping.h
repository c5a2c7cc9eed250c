#pragma once
// The colour mapper belongs to the engine; compiled code holds it only as an opaque pointer in the
// run-time context, and the colour run-time routines reach it through these hooks, which the
// engine installs at start-up. Until then the defaults map everything to position 0 and black.
#include "foundation/GenColor.h"

namespace zv {

class TColoringMapper;
struct TRunTimeContext;

class TColoringMapperHooks {
public:
  virtual ~TColoringMapperHooks() = default;

  // The gradient position in [0, 1) of the context's colouring index.
  virtual float MapIndex(const TColoringMapper&, const TRunTimeContext&) { return 0; }
  // The gradient colour of a colouring index, the floating-point state made safe around it.
  virtual TFloatColor MapColorSafe(const TColoringMapper&, float) { return {}; }
};

// The installed hooks (the defaults when none are installed). Install before calculation threads
// start; the caller keeps the object alive until it is replaced. Returns the hooks replaced.
TColoringMapperHooks& ColoringMapperHooks();
TColoringMapperHooks* InstallColoringMapperHooks(TColoringMapperHooks* hooks);

}  // namespace zv
