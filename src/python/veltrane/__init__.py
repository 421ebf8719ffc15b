"""veltrane: 한국어 텍스트에서 개인정보를 찾아 가리고, 원하면 되돌린다.

모든 클래스와 함수는 확장 모듈 `veltrane._native` 에 있고, 이 패키지가 같은
순서로 다시 내보낸다. 클래스와 함수의 `__module__` 은 `veltrane` 이다.
"""

from veltrane import _native

# Everything the extension defines, in the extension's own order, except the
# interpreter's per-module entries (__name__, __file__, ...) that belong to
# this package.  Copying the whole namespace keeps the package complete when
# the extension gains a name.
_EXTENSION_DUNDERS = ("__version__", "__status__", "__has_hash_policy__")
globals().update(
    (name, value)
    for name, value in vars(_native).items()
    if not name.startswith("__") or name in _EXTENSION_DUNDERS
)
__all__ = [name for name in vars(_native) if not name.startswith("_")]
