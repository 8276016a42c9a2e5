# Two layers: fax uses core.
set(VL_LAYERS core fax)
set(VL_ROOTS core fax)
set(VL_ROOT_USES_core core)
set(VL_ROOT_KIND_core library)
set(VL_ROOT_USES_fax fax core)
set(VL_ROOT_KIND_fax library)
