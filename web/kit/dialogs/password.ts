/** The two rules a new password must meet: at least 8 characters, and a letter plus a number or symbol. */
export function passwordChecks(password: string): { length: boolean; mix: boolean } {
  return {
    length: Array.from(password).length >= 8,
    mix: /\p{L}/u.test(password) && /[^\p{L}\s]/u.test(password),
  };
}
