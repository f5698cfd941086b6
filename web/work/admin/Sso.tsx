export default function Sso() { return null; }
