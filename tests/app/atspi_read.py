# Reads the running program's main window back through AT-SPI, as a screen
# reader does: every push button must have a name, and the command strip's
# buttons must be there by their names. Prints what it found.
import sys, time
import pyatspi

expected = set(sys.argv[1:])
deadline = time.time() + 60
app = None
while time.time() < deadline and app is None:
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name and 'tavorn' in a.name.lower():
            app = a
    if app is None:
        time.sleep(0.5)
if app is None:
    print('programa não encontrado no barramento de acessibilidade')
    sys.exit(1)

buttons = []
def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.getRole()
        if role == pyatspi.ROLE_PUSH_BUTTON:
            buttons.append(node.name or '')
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)
    except Exception:
        pass

names = set()
while time.time() < deadline:
    buttons.clear()
    walk(app)
    names = set(buttons)
    if expected <= names:
        break
    time.sleep(0.5)
print('botões:', sorted(buttons))
missing = expected - names
unnamed = [b for b in buttons if not b.strip()]
if missing:
    print('faltam:', sorted(missing))
if unnamed:
    print('botões sem nome:', len(unnamed))
sys.exit(1 if missing or unnamed else 0)
