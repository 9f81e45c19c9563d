#!/usr/bin/env python3
"""Checks a program's manifest (the text on standard input) for what keeps Windows XP SP3
from starting a program ("The application failed to start because the application
configuration is incorrect"):

- XP reads the elements of the urn:schemas-microsoft-com:asm.v1 namespace and refuses one it
  does not know; the elements that later Windows added (trustInfo, application,
  compatibility) must carry a namespace of their own, which XP passes over;
- the program's own assemblyIdentity comes first, with type, name, a four-part version and
  the processor of the build (ARCH: x86 or amd64);
- no element declares the same namespace twice (Windows XP SP2 and Server 2003 restart
  while reading one: Microsoft's KB 921337);
- the common controls 6 dependency is the one XP knows.

    xp_manifest.py ARCH < MANIFEST
"""

import re
import sys
import xml.etree.ElementTree as ElementTree
import xml.parsers.expat

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
# The elements of asm.v1 that Windows XP knows, of those an application's manifest may hold.
XP_ELEMENTS = {"assembly", "assemblyIdentity", "dependency", "dependentAssembly", "file",
               "comClass", "typelib", "windowClass", "noInherit", "description",
               "comInterfaceExternalProxyStub", "comInterfaceProxyStub", "clrClass",
               "clrSurrogate", "progid"}


def namespace_declarations(text):
    """Problems with the xmlns declarations of each element, read as written."""
    problems = []
    parser = xml.parsers.expat.ParserCreate()

    def start(name, attributes):
        uris = [value for key, value in attributes.items()
                if key == "xmlns" or key.startswith("xmlns:")]
        if len(uris) != len(set(uris)):
            problems.append(f"<{name}> declares one namespace twice: {uris}")

    parser.StartElementHandler = start
    parser.Parse(text, True)
    return problems


def check(text, arch):
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return [f"not well-formed XML: {error}"]
    problems = namespace_declarations(text)
    if root.tag != f"{{{ASM_V1}}}assembly" or root.get("manifestVersion") != "1.0":
        problems.append(f"the root is {root.tag} (manifestVersion {root.get('manifestVersion')}),"
                        " not asm.v1 assembly 1.0")
    for element in root.iter():
        namespace, _, local = element.tag[1:].partition("}")
        if namespace == ASM_V1 and local not in XP_ELEMENTS:
            problems.append(f"<{local}> in the asm.v1 namespace, which Windows XP refuses")
    children = list(root)
    identity = children[0] if children else None
    if identity is None or identity.tag != f"{{{ASM_V1}}}assemblyIdentity":
        problems.append("the program's own assemblyIdentity is not the first element")
    else:
        if identity.get("type") != "win32" or not identity.get("name"):
            problems.append(f"assemblyIdentity without type win32 and a name: {identity.attrib}")
        if not re.fullmatch(r"\d+\.\d+\.\d+\.\d+", identity.get("version", "")):
            problems.append(f"assemblyIdentity version '{identity.get('version')}' is not a.b.c.d")
        if identity.get("processorArchitecture") != arch:
            problems.append(f"assemblyIdentity processorArchitecture "
                            f"'{identity.get('processorArchitecture')}', not {arch}")
    controls = root.findall(f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/"
                            f"{{{ASM_V1}}}assemblyIdentity")
    if not any(c.get("name") == "Microsoft.Windows.Common-Controls"
               and c.get("version") == "6.0.0.0"
               and c.get("publicKeyToken") == "6595b64144ccf1df" for c in controls):
        problems.append("no dependency on Microsoft.Windows.Common-Controls 6.0.0.0")
    return problems


def main(argv):
    if len(argv) != 2 or argv[1] not in ("x86", "amd64"):
        sys.exit(__doc__)
    problems = check(sys.stdin.read(), argv[1])
    for problem in problems:
        print(f"manifest: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
