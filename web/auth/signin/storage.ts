// Session storage for the sign-in pages; a storage that fails (private modes, quotas) is ignored.

export function readSession(key: string): string | null {
  try {
    return sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeSession(key: string, value: string | null): void {
  try {
    if (value === null) sessionStorage.removeItem(key);
    else sessionStorage.setItem(key, value);
  } catch {
    // ignored: a draft or a destination is a convenience
  }
}

/** Reads a key and removes it. */
export function takeSession(key: string): string | null {
  const value = readSession(key);
  writeSession(key, null);
  return value;
}
