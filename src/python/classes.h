// What each class file of the module provides to the module body.
#pragma once

#include "python/binding.h"

#include <optional>

#include "detect/entity.h"

namespace veltrane::py {

// Each adds its classes to `module` in the module's attribute order.
bool add_span_classes(PyObject* module);       // Span ... SpanMapBuilder
bool add_normalize_classes(PyObject* module);  // Config, Normalized
bool add_detect_classes(PyObject* module);     // ContextHit ... Report
bool add_mask_classes(PyObject* module);       // Policy ... MaskOutput
bool add_batch_classes(PyObject* module);      // MaskedTexts

// The module functions, added as attributes after the classes.
extern PyMethodDef kNormalizeFunction;
extern PyMethodDef kDetectFunction;
extern PyMethodDef kMaskFunction;
extern PyMethodDef kUnmaskFunction;
extern PyMethodDef kDetectManyFunction;
extern PyMethodDef kMaskManyFunction;
extern PyMethodDef kMaskJsonlFunction;    // private: the command's JSON Lines path
extern PyMethodDef kUnmaskJsonlFunction;
extern PyMethodDef kPlanJsonlFunction;    // private: a tokenizing run's chunk, in steps
extern PyMethodDef kNumberJsonlFunction;
extern PyMethodDef kWriteJsonlFunction;
bool add_record_classes();                // the chunk the steps pass on (not exported)
extern PyMethodDef kTokenRunFunction;     // private: a numbering carried through a run
extern PyMethodDef kTokenRunMapFunction;
extern PyMethodDef kMaskManyRunFunction;

// An entity name given from Python: exact, case-sensitive, one of the ten
// lower-case names.  Otherwise ValueError
// 'unknown entity "X"; expected one of resident, ..., passport'.
std::optional<EntityKind> parse_entity(PyObject* name, const char* param);

}  // namespace veltrane::py
