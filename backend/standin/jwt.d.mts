export function signJwt(claims: Record<string, unknown>, secret: string): string;
export function verifyJwt(token: string, secret: string, now?: number): Record<string, unknown> | null;
